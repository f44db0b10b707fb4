// PNG reader for the 8-bit subset: grey, grey + alpha, RGB, RGBA and
// palette pictures, not interlaced. CRCs and the Adler-32 are not checked.
// The image data are inflated straight from their chunks, piece by piece,
// into the rows: what a picture costs while it loads is the picture, not
// its file as well.
#include "graphics/png_codec.h"
#include "graphics/png_source.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

constexpr uint8_t PNG_SIGNATURE[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// The signature, then the header chunk: length, type, 13 bytes, CRC.
constexpr size_t PNG_HEAD = 8 + 4 + 4 + 13 + 4;
// The most bytes a DEFLATE stream gives per byte of its own: a 258-byte
// copy coded in two bits.
constexpr size_t INFLATE_MOST_PER_BYTE = 258 * 4;
// The zlib header in front of the DEFLATE stream, not examined.
constexpr size_t ZLIB_HEADER = 2;

struct png_header {
    uint32_t width = 0;
    uint32_t height = 0;
    int bit_depth = 0;
    int colour_type = -1;
    int interlace = 0;
};

// What the chunks say of a picture, before any of it is decoded.
struct png_chunks {
    png_header header;
    // Entries a file leaves out stay black, and opaque unless tRNS says so.
    uint8_t palette[256][4];
    size_t idat_size = 0;  // all image data, in the chunks' order
};

uint32_t be32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// One chunk frame: length, type, data, CRC.
struct chunk {
    size_t data;  // where the data start
    size_t length;
    char type[4];
    bool is(const char* name) const { return std::memcmp(type, name, 4) == 0; }
};

// The chunk at pos, when its frame fits in the file and its data lie
// inside it; a chunk that runs past the file ends the walk.
bool chunk_at(png_source& s, size_t pos, chunk& c) {
    if (pos > s.size || s.size - pos < 12)
        return false;
    const auto head = png_bytes_at(s, pos, 8);
    if (head.size() < 8)
        return false;
    c.data = pos + 8;
    c.length = be32(head.data());
    std::memcpy(c.type, head.data() + 4, 4);
    return c.length <= s.size - pos - 8;
}

size_t after(const chunk& c) { return c.data + c.length + 4; }

// Walks the chunks; with all_chunks false only IHDR, IDAT and IEND are read.
// The image data are only counted here. Returns false for a file that is
// too short or lacks the signature.
bool walk_chunks(png_source& s, bool all_chunks, png_chunks& c) {
    for (auto& entry : c.palette) {
        entry[0] = entry[1] = entry[2] = 0;
        entry[3] = 255;
    }
    if (s.size <= 32)
        return false;
    const auto signature = png_bytes_at(s, 0, 8);
    if (signature.size() < 8 || std::memcmp(signature.data(), PNG_SIGNATURE, 8) != 0)
        return false;
    chunk k;
    for (size_t pos = 8; chunk_at(s, pos, k); pos = after(k)) {
        if (k.is("IHDR") && k.length >= 13) {
            const auto d = png_bytes_at(s, k.data, 13);
            if (d.size() < 13)
                break;
            c.header.width = be32(d.data());
            c.header.height = be32(d.data() + 4);
            c.header.bit_depth = d[8];
            c.header.colour_type = d[9];
            c.header.interlace = d[12];
        } else if (k.is("IDAT")) {
            c.idat_size += k.length;
        } else if (k.is("IEND")) {
            break;
        } else if (all_chunks && k.is("PLTE")) {
            const auto d = png_bytes_at(s, k.data, std::min<size_t>(k.length / 3, 256) * 3);
            for (size_t i = 0; i < d.size() / 3; i++)
                std::memcpy(c.palette[i], d.data() + 3 * i, 3);
        } else if (all_chunks && k.is("tRNS") && c.header.colour_type == 3) {
            const auto d = png_bytes_at(s, k.data, std::min<size_t>(k.length, 256));
            for (size_t i = 0; i < d.size(); i++)
                c.palette[i][3] = d[i];
        }
    }
    return true;
}

// The image data as the inflater asks for them: the IDAT chunks walked
// again, their data handed on in the pieces the source gives, up to the
// amount the first walk counted.
struct idat_stream {
    png_source* source;
    size_t next_chunk = 8;
    size_t at = 0, left_in_chunk = 0;
    size_t left = 0;
    size_t skip = ZLIB_HEADER;
};

size_t next_idat_piece(void* user, const uint8_t** piece) {
    idat_stream& st = *static_cast<idat_stream*>(user);
    while (st.left > 0) {
        if (st.left_in_chunk == 0) {
            chunk k;
            if (!chunk_at(*st.source, st.next_chunk, k) || k.is("IEND"))
                return 0;
            st.next_chunk = after(k);
            if (k.is("IDAT")) {
                st.at = k.data;
                st.left_in_chunk = std::min(k.length, st.left);
            }
            continue;
        }
        auto bytes = png_bytes_at(*st.source, st.at, st.left_in_chunk);
        if (bytes.empty())
            return 0;
        st.at += bytes.size();
        st.left_in_chunk -= bytes.size();
        st.left -= bytes.size();
        const size_t skipped = std::min(st.skip, bytes.size());
        st.skip -= skipped;
        bytes = bytes.subspan(skipped);
        if (!bytes.empty()) {
            *piece = bytes.data();
            return bytes.size();
        }
    }
    return 0;
}

int paeth(int left, int up, int upper_left) {
    int p = left + up - upper_left;
    int pa = std::abs(p - left), pb = std::abs(p - up), pc = std::abs(p - upper_left);
    if (pa <= pb && pa <= pc)
        return left;
    if (pb <= pc)
        return up;
    return upper_left;
}

// Undoes the row filters in place and packs the rows together (dropping the
// filter bytes). Returns false on an unknown filter type.
bool unfilter(uint8_t* raw, size_t width, size_t height, size_t bpp) {
    size_t stride = width * bpp;
    // The row above the first one is zeros.
    auto* zeros = static_cast<uint8_t*>(std::calloc(stride, 1));
    if (zeros == nullptr)
        return false;
    const uint8_t* prior = zeros;
    bool ok = true;
    for (size_t y = 0; y < height && ok; y++) {
        const uint8_t* src = raw + y * (stride + 1);
        int filter = src[0];
        uint8_t* row = raw + y * stride;
        // A packed row starts y bytes before its source, so it never
        // overlaps a later row's source.
        std::memmove(row, src + 1, stride);
        switch (filter) {
        case 0:
            break;
        case 1:
            for (size_t i = bpp; i < stride; i++)
                row[i] = uint8_t(row[i] + row[i - bpp]);
            break;
        case 2:
            for (size_t i = 0; i < stride; i++)
                row[i] = uint8_t(row[i] + prior[i]);
            break;
        case 3:
            for (size_t i = 0; i < bpp; i++)
                row[i] = uint8_t(row[i] + (prior[i] >> 1));
            for (size_t i = bpp; i < stride; i++)
                row[i] = uint8_t(row[i] + ((row[i - bpp] + prior[i]) >> 1));
            break;
        case 4:
            for (size_t i = 0; i < bpp; i++)
                row[i] = uint8_t(row[i] + prior[i]);  // Paeth(0, up, 0) is up
            for (size_t i = bpp; i < stride; i++)
                row[i] = uint8_t(row[i] + paeth(row[i - bpp], prior[i], prior[i - bpp]));
            break;
        default:
            ok = false;
        }
        prior = row;
    }
    std::free(zeros);
    return ok;
}

int channels_of(int colour_type) {
    switch (colour_type) {
    case 0: return 1;
    case 2: return 3;
    case 3: return 1;
    case 4: return 2;
    case 6: return 4;
    default: return 0;
    }
}

bool size_ok(const png_header& h, int max_width, int max_height) {
    const uint32_t most_w = uint32_t(std::clamp(max_width, 0, PNG_MAX_SIDE));
    const uint32_t most_h = uint32_t(std::clamp(max_height, 0, PNG_MAX_SIDE));
    return h.width >= 1 && h.width <= most_w && h.height >= 1 && h.height <= most_h;
}

// Inflates and unfilters the image data into the front of a buffer of
// width x height x channels bytes, or of at least out_pixel_bytes a pixel
// so that the caller can widen the pixels in place; rows the stream leaves
// short stay zero. Image data too short to fill every row, however well
// compressed, is refused before the rows are allocated.
uint8_t* decode_rows(png_source& s, const png_chunks& c, int channels, size_t out_pixel_bytes) {
    size_t width = c.header.width, height = c.header.height, bpp = size_t(channels);
    size_t raw_size = height * (1 + width * bpp);
    if ((c.idat_size - ZLIB_HEADER) * INFLATE_MOST_PER_BYTE < raw_size)
        return nullptr;
    auto* raw = static_cast<uint8_t*>(std::calloc(std::max(raw_size, width * height * out_pixel_bytes), 1));
    if (raw == nullptr)
        return nullptr;
    idat_stream stream{&s};
    stream.left = c.idat_size;
    if (!png_inflate_pieces(next_idat_piece, &stream, raw, raw_size) || !unfilter(raw, width, height, bpp)) {
        std::free(raw);
        return nullptr;
    }
    return raw;
}

// Widens the packed pixels at the front of rows to RGBA in place, from the
// last pixel back, so that no pixel is overwritten before it is read.
void to_rgba(const png_chunks& c, uint8_t* rows) {
    const size_t count = size_t(c.header.width) * c.header.height;
    uint8_t* d = rows + count * 4;
    switch (c.header.colour_type) {
    case 0:
        for (const uint8_t* s = rows + count; s != rows;) {
            const uint8_t g = *--s;
            d -= 4;
            d[0] = d[1] = d[2] = g, d[3] = 255;
        }
        break;
    case 2:
        for (const uint8_t* s = rows + count * 3; s != rows;) {
            s -= 3;
            const uint8_t r = s[0], g = s[1], b = s[2];
            d -= 4;
            d[0] = r, d[1] = g, d[2] = b, d[3] = 255;
        }
        break;
    case 3:
        for (const uint8_t* s = rows + count; s != rows;) {
            const uint8_t i = *--s;
            d -= 4;
            std::memcpy(d, c.palette[i], 4);
        }
        break;
    case 4:
        for (const uint8_t* s = rows + count * 2; s != rows;) {
            s -= 2;
            const uint8_t g = s[0], a = s[1];
            d -= 4;
            d[0] = d[1] = d[2] = g, d[3] = a;
        }
        break;
    }
}

uint8_t* decode_rgba(png_source& s, int* width, int* height, int max_width, int max_height) {
    png_chunks c;
    if (!walk_chunks(s, true, c))
        return nullptr;
    const png_header& h = c.header;
    const int channels = channels_of(h.colour_type);
    if (!size_ok(h, max_width, max_height) || h.bit_depth != 8 || h.interlace != 0 || channels == 0 ||
        c.idat_size <= 5)
        return nullptr;
    uint8_t* rows = decode_rows(s, c, channels, 4);
    if (rows == nullptr)
        return nullptr;
    to_rgba(c, rows);
    *width = int(h.width);
    *height = int(h.height);
    return rows;
}

uint8_t* decode_indexed(png_source& s, int* width, int* height, int max_width, int max_height) {
    png_chunks c;
    if (!walk_chunks(s, false, c))
        return nullptr;
    const png_header& h = c.header;
    if (!size_ok(h, max_width, max_height) || h.bit_depth != 8 || h.colour_type != 3 || c.idat_size <= 5)
        return nullptr;
    uint8_t* rows = decode_rows(s, c, 1, 1);
    if (rows == nullptr)
        return nullptr;
    *width = int(h.width);
    *height = int(h.height);
    return rows;
}

using decoder = uint8_t* (*)(png_source&, int*, int*, int, int);

uint8_t* decode_memory(decoder decode, const uint8_t* file, size_t size, int* width, int* height, int max_width,
                       int max_height) {
    if (file == nullptr)
        return nullptr;
    png_source s;
    s.file = file;
    s.size = size;
    return decode(s, width, height, max_width, max_height);
}

// The file is read in pieces as the decoder asks for them.
uint8_t* decode_file(decoder decode, const char* path, int* width, int* height, int max_width, int max_height) {
    png_source s;
    if (!png_source_open(s, path, png_file_limit(max_width, max_height)))
        return nullptr;
    return decode(s, width, height, max_width, max_height);
}

}  // namespace

int png_read_header(const char* path, png_header_info* info) {
    if (path == nullptr || info == nullptr)
        return 0;
    png_source s;
    // Any size: what the file holds is judged by its header.
    if (!png_source_open(s, path, SIZE_MAX))
        return 0;
    const auto head = png_bytes_at(s, 0, PNG_HEAD);
    if (head.size() < PNG_HEAD || std::memcmp(head.data(), PNG_SIGNATURE, 8) != 0 || be32(&head[8]) < 13 ||
        std::memcmp(&head[12], "IHDR", 4) != 0)
        return 0;
    const uint8_t* d = &head[16];
    const uint32_t w = be32(d), h = be32(d + 4);
    info->width = int(std::min<uint32_t>(w, INT32_MAX));
    info->height = int(std::min<uint32_t>(h, INT32_MAX));
    info->bit_depth = d[8];
    info->colour_type = d[9];
    info->interlace = d[12];
    return 1;
}

const char* png_format_refusal(const png_header_info& info) {
    static const char* const reasons[2][4] = {
        {nullptr, "16-bit PNG: save it with 8 bits per channel", "palette of 1/2/4 bits: save it with 8 bits",
         "grey of 1/2/4 bits: save it with 8 bits"},
        {"interlaced: save it without interlacing",
         "16-bit PNG: save it with 8 bits per channel; interlaced: save it without interlacing",
         "palette of 1/2/4 bits: save it with 8 bits; interlaced: save it without interlacing",
         "grey of 1/2/4 bits: save it with 8 bits; interlaced: save it without interlacing"}};
    const bool low = info.bit_depth == 1 || info.bit_depth == 2 || info.bit_depth == 4;
    int depth = 0;
    if (info.bit_depth == 16)
        depth = 1;
    else if (low && info.colour_type == 3)
        depth = 2;
    else if (low && info.colour_type == 0)
        depth = 3;
    return reasons[info.interlace != 0][depth];
}

size_t png_file_limit(int max_width, int max_height) {
    const size_t w = size_t(std::clamp(max_width, 0, PNG_MAX_SIDE));
    const size_t h = size_t(std::clamp(max_height, 0, PNG_MAX_SIDE));
    const size_t stored = h * (1 + w * 4);
    return std::min(PNG_MAX_FILE, stored + stored / 16 + (size_t{16} << 20));
}

uint8_t* png_decode_rgba(const uint8_t* file, size_t size, int* width, int* height, int max_width,
                         int max_height) {
    return decode_memory(decode_rgba, file, size, width, height, max_width, max_height);
}

uint8_t* png_decode_indexed(const uint8_t* file, size_t size, int* width, int* height, int max_width,
                            int max_height) {
    return decode_memory(decode_indexed, file, size, width, height, max_width, max_height);
}

uint8_t* png_read_rgba(const char* path, int* width, int* height, int max_width, int max_height) {
    return decode_file(decode_rgba, path, width, height, max_width, max_height);
}

uint8_t* png_read_indexed(const char* path, int* width, int* height, int max_width, int max_height) {
    return decode_file(decode_indexed, path, width, height, max_width, max_height);
}
