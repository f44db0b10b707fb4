// A PNG file's bytes, from memory or read in pieces from its file.
#include "graphics/png_source.h"

#include "platform/platform.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace {

// The piece of the file that starts at offset; its length, 0 when nothing
// could be read there.
size_t read_piece(png_source& s, size_t offset) {
    if (!s.piece)
        s.piece = std::make_unique_for_overwrite<uint8_t[]>(png_piece_size);
    const size_t want = std::min(png_piece_size, s.size - offset);
    size_t got = 0;
    while (got < want) {
        const ssize_t n = pread(s.fd, s.piece.get() + got, want - got, off_t(offset + got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;  // the file shrank, or cannot be read: it ends here
        got += size_t(n);
    }
    return got;
}

}  // namespace

png_source::~png_source() {
    if (fd >= 0)
        close(fd);
}

bool png_source_open(png_source& source, const char* path, size_t limit) {
    if (path == nullptr)
        return false;
    source.fd = open_file_within(path, limit, &source.size);
    return source.fd >= 0;
}

std::span<const uint8_t> png_bytes_at(png_source& s, size_t offset, size_t want) {
    if (offset >= s.size)
        return {};
    want = std::min(want, s.size - offset);
    if (s.file != nullptr)
        return {s.file + offset, want};
    const bool held = offset >= s.piece_at && offset - s.piece_at < s.piece_length;
    if (!held || s.piece_length - (offset - s.piece_at) < want) {
        s.piece_length = read_piece(s, offset);
        s.piece_at = offset;
    }
    const size_t skip = offset - s.piece_at;
    return {s.piece.get() + skip, std::min(want, s.piece_length - skip)};
}
