// Where the PNG readers take a file's bytes from: a file already in memory,
// or an open file read in pieces, so that a large file is never held whole
// beside the picture decoded from it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

// The most bytes read from a file at once.
inline constexpr size_t png_piece_size = size_t{64} << 10;

struct png_source {
    const uint8_t* file = nullptr;  // the whole file in memory, or null
    int fd = -1;                    // else this file, read in pieces
    size_t size = 0;
    std::unique_ptr<uint8_t[]> piece;  // what was read last
    size_t piece_at = 0, piece_length = 0;

    png_source() = default;
    png_source(const png_source&) = delete;
    png_source& operator=(const png_source&) = delete;
    ~png_source();
};

// Opens a regular file of at most limit bytes through the platform layer
// (a larger one is refused with a log line). False when it cannot be had.
bool png_source_open(png_source& source, const char* path, size_t limit);
// Up to want bytes from offset on: fewer at the end of the file, past one
// piece of a file read in pieces, or where the file cannot be read. The
// view lasts until the next call.
std::span<const uint8_t> png_bytes_at(png_source& source, size_t offset, size_t want);
