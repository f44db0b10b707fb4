// The PNG writer: files libpng reads pixel-exact, the shape of its one
// fixed-Huffman block, and the safe write through a temporary file and rename.
#include "graphics/png_codec.h"
#include "graphics/png_deflate_tables.h"
#include "png_reference.h"
#include "support/size_limited_child.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

namespace {

// Reads four bytes as a big-endian number, the order PNG uses for chunk lengths and CRCs: bytes 00
// 00 01 00 give 256.
uint32_t be32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// One chunk's four-letter type and its payload, without the length and CRC fields that frame it.
struct png_chunk {
    std::string type;
    std::vector<uint8_t> data;
};

// Splits a file into chunks, checking every frame and CRC on the way.
std::vector<png_chunk> chunks_of(const std::vector<uint8_t>& file) {
    std::vector<png_chunk> out;
    static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    EXPECT_TRUE(file.size() >= 8 && std::memcmp(file.data(), signature, 8) == 0);
    size_t pos = 8;
    // Each chunk adds 12 bytes around its data (4 length, 4 type, 4 CRC), so fewer than 12 bytes
    // left cannot hold another chunk; the check below then reports them as trailing bytes.
    while (pos + 12 <= file.size()) {
        uint32_t len = be32(&file[pos]);
        EXPECT_LE(pos + 12 + len, file.size());
        // Stops on a length that runs past the file, so the reads below stay inside the buffer.
        if (pos + 12 + len > file.size())
            break;
        // The CRC covers the type and data (len + 4 bytes from the type field) but not the length
        // field.
        uint32_t crc = uint32_t(crc32(0, &file[pos + 4], uInt(len + 4)));
        EXPECT_EQ(crc, be32(&file[pos + 8 + len]));
        out.push_back({std::string(file.begin() + long(pos) + 4, file.begin() + long(pos) + 8),
                       std::vector<uint8_t>(file.begin() + long(pos) + 8, file.begin() + long(pos) + 8 + len)});
        // An empty IEND chunk advances pos by exactly 12.
        pos += 12 + len;
    }
    EXPECT_EQ(pos, file.size());
    return out;
}

TEST(PngWriter, LibpngReadsWhatWeWritePixelExact) {
    pngref::temp_dir dir;
    // 768 bytes make a full 256-entry RGB palette, so any index byte in the indexed picture has a
    // colour.
    std::vector<uint8_t> palette = pngref::random_bytes(768, 77);
    for (int channels : {1, 3, 4})
        for (auto [w, h] : {std::pair{1, 1}, std::pair{17, 9}, std::pair{300, 200}, std::pair{1000, 1}}) {
            SCOPED_TRACE(testing::Message() << channels << " channels " << w << "x" << h);
            auto pixels = pngref::test_picture(w, h, channels, uint32_t(w + channels));
            // The same path is reused for every case, so each write overwrites the file from the
            // case before.
            std::string path = dir.file("out.png");
            if (channels == 1)
                ASSERT_EQ(png_write_indexed(path.c_str(), pixels.data(), w, h, palette.data()), 1);
            else
                ASSERT_EQ(png_write(path.c_str(), pixels.data(), w, h, channels), 1);
            auto file = pngref::read_bytes(path);
            std::vector<uint8_t> stored;
            int rw, rh;
            ASSERT_TRUE(pngref::decode(file, true, stored, rw, rh));
            EXPECT_EQ(rw, w);
            EXPECT_EQ(rh, h);
            EXPECT_EQ(stored, pixels);
            // Our own reader agrees, palette included.
            int ow, oh;
            uint8_t* rgba = png_read_rgba(path.c_str(), &ow, &oh);
            ASSERT_NE(rgba, nullptr);
            for (size_t i = 0; i < size_t(w) * size_t(h); i++) {
                const uint8_t* px = rgba + 4 * i;
                // For an indexed picture the expected colour is the palette entry the index
                // selects (3 bytes per entry); otherwise it is the pixel's own first three
                // channels.
                const uint8_t* src = channels == 1 ? &palette[3 * pixels[i]] : &pixels[size_t(channels) * i];
                ASSERT_TRUE(px[0] == src[0] && px[1] == src[1] && px[2] == src[2]) << "pixel " << i;
                // Only 4-channel input carries alpha; the other cases must read back fully opaque.
                ASSERT_EQ(px[3], channels == 4 ? pixels[4 * i + 3] : 255) << "pixel " << i;
            }
            std::free(rgba);
        }
}

TEST(PngWriter, OnePixelFileLayout) {
    pngref::temp_dir dir;
    const uint8_t pixel[4] = {0, 0, 0, 0};
    std::string path = dir.file("one.png");
    ASSERT_EQ(png_write(path.c_str(), pixel, 1, 1, 4), 1);
    auto chunks = chunks_of(pngref::read_bytes(path));
    ASSERT_EQ(chunks.size(), 3u);
    EXPECT_EQ(chunks[0].type, "IHDR");
    // IHDR: width 1 and height 1 as big-endian words, bit depth 8, colour type 6 (RGBA), then
    // compression, filter and interlace methods 0.
    EXPECT_EQ(chunks[0].data, (std::vector<uint8_t>{0, 0, 0, 1, 0, 0, 0, 1, 8, 6, 0, 0, 0}));
    EXPECT_EQ(chunks[1].type, "IDAT");
    ASSERT_GE(chunks[1].data.size(), 2u);
    // 0x78 0x01 is a zlib header for deflate with a 32 KiB window; 0x7801 = 30721 = 31 x 991, so
    // its check bits hold.
    EXPECT_EQ(chunks[1].data[0], 0x78);
    EXPECT_EQ(chunks[1].data[1], 0x01);
    // The block header's first three bits, read from the low end: BFINAL 1 plus BTYPE 01 shifted
    // left once gives 3.
    EXPECT_EQ(chunks[1].data[2] & 7, 3);  // final block, fixed Huffman
    EXPECT_EQ(chunks[2].type, "IEND");
    EXPECT_TRUE(chunks[2].data.empty());

    // The indexed file carries the whole 256-entry palette.
    std::vector<uint8_t> palette(768, 3);
    // Overwrites the RGBA file; the indexed file adds a PLTE chunk between IHDR and IDAT, hence
    // four chunks.
    ASSERT_EQ(png_write_indexed(path.c_str(), pixel, 1, 1, palette.data()), 1);
    chunks = chunks_of(pngref::read_bytes(path));
    ASSERT_EQ(chunks.size(), 4u);
    // Byte 9 of IHDR is the colour type; 3 means palette indices.
    EXPECT_EQ(chunks[0].data[9], 3);
    EXPECT_EQ(chunks[1].type, "PLTE");
    EXPECT_EQ(chunks[1].data, palette);
}

// What walk_fixed_block saw: whether the header said final fixed-Huffman block, and the count and
// largest distance and length of its back-references.
struct block_stats {
    bool fixed_only = true;
    size_t max_distance = 0;
    size_t max_length = 0;
    size_t pairs = 0;
};

// Walks one fixed-Huffman block, decoding it and noting its matches.
std::vector<uint8_t> walk_fixed_block(const std::vector<uint8_t>& z, block_stats& stats) {
    // The two zlib header bytes are 16 bits; decoding starts right after them.
    size_t bitpos = 16;  // behind the zlib header
    // DEFLATE packs bits from the least significant end of each byte, so bit k of the stream is
    // bit k % 8 of byte k / 8.
    auto bit = [&]() -> uint32_t {
        if (bitpos / 8 >= z.size())
            throw std::runtime_error("stream runs out");
        uint32_t b = (z[bitpos / 8] >> (bitpos % 8)) & 1;
        bitpos++;
        return b;
    };
    auto bits = [&](int n) {
        uint32_t v = 0;
        for (int i = 0; i < n; i++)
            v |= bit() << i;
        return v;
    };
    // Huffman codes are stored most significant bit first, unlike the header and extra bits that
    // bits() reads, so this shifts left instead.
    auto code = [&](int n) {
        uint32_t v = 0;
        for (int i = 0; i < n; i++)
            v = v << 1 | bit();
        return v;
    };
    std::vector<uint8_t> out;
    // Decoding goes on even when the header is not 3, so a wrong header still shows up through the
    // decoded bytes.
    stats.fixed_only = bits(3) == 3;
    for (;;) {
        uint32_t v = code(7);
        int sym;
        // Fixed codes: 7-bit 0x00-0x17 are symbols 256-279; as 8 bits, 0x30-0xBF are literals
        // 0-143 and 0xC0-0xC7 symbols 280-287; the rest take a ninth bit, 0x190-0x1FF being
        // literals 144-255 (0x190 gives 144).
        if (v <= 0x17) {
            sym = int(256 + v);
        } else {
            v = v << 1 | bit();
            if (v >= 0x30 && v <= 0xBF) sym = int(v - 0x30);
            else if (v >= 0xC0 && v <= 0xC7) sym = int(280 + v - 0xC0);
            else sym = int(144 + (v << 1 | bit()) - 0x190);
        }
        if (sym < 256) {
            out.push_back(uint8_t(sym));
            continue;
        }
        if (sym == 256)
            break;
        // Length symbols start at 257, so symbol 257 uses entry 0 of the base and extra-bit
        // tables.
        size_t len = LBASE[size_t(sym - 257)] + bits(LEXT[size_t(sym - 257)]);
        // A fixed block codes every distance symbol in exactly 5 bits.
        uint32_t dsym = code(5);
        size_t dist = DBASE[dsym] + bits(DEXT[dsym]);
        stats.pairs++;
        stats.max_distance = std::max(stats.max_distance, dist);
        stats.max_length = std::max(stats.max_length, len);
        // Copying one byte at a time lets a match overlap its own output: distance 1 with length 5
        // repeats the last byte five times.
        for (size_t i = 0; i < len; i++)
            out.push_back(out[out.size() - dist]);
    }
    return out;
}

TEST(PngWriter, RepeatingRowsUseTheWholeWindow) {
    // Rows of 1 + 32,767 bytes repeat at exactly the largest distance.
    pngref::temp_dir dir;
    // Each filtered row is one filter byte plus 32,767 indices, 32,768 bytes, so row y + 1 matches
    // row y at distance 32,768.
    const int w = 32767, h = 6;
    auto row = pngref::random_bytes(size_t(w), 12);
    std::vector<uint8_t> pixels;
    for (int y = 0; y < h; y++)
        pixels.insert(pixels.end(), row.begin(), row.end());
    std::vector<uint8_t> palette(768, 0);
    std::string path = dir.file("wide.png");
    ASSERT_EQ(png_write_indexed(path.c_str(), pixels.data(), w, h, palette.data()), 1);
    auto chunks = chunks_of(pngref::read_bytes(path));
    ASSERT_EQ(chunks.size(), 4u);
    // Entry 2 is IDAT, because PLTE sits at entry 1 in an indexed file.
    const auto& z = chunks[2].data;

    std::vector<uint8_t> raw;
    for (int y = 0; y < h; y++) {
        // Filter type 0 opens each row, so the expected stream is the rows as given with that byte
        // in front.
        raw.push_back(0);
        raw.insert(raw.end(), row.begin(), row.end());
    }
    block_stats stats;
    EXPECT_EQ(walk_fixed_block(z, stats), raw);
    EXPECT_TRUE(stats.fixed_only);
    EXPECT_EQ(stats.max_distance, 32768u);
    EXPECT_EQ(stats.max_length, 258u);
    // zlib agrees, Adler-32 included.
    std::vector<uint8_t> check(raw.size());
    uLongf n = uLongf(check.size());
    ASSERT_EQ(uncompress(check.data(), &n, z.data(), uLong(z.size())), Z_OK);
    EXPECT_EQ(check, raw);
    // And libpng reads it.
    std::vector<uint8_t> stored;
    int rw, rh;
    ASSERT_TRUE(pngref::decode(pngref::read_bytes(path), true, stored, rw, rh));
    EXPECT_EQ(stored, pixels);
}

bool exists(const std::string& path) {
    struct stat st;
    // lstat also finds a directory or a dangling symbolic link at the path.
    return lstat(path.c_str(), &st) == 0;
}

TEST(PngWriter, WritesThroughTmpAndRename) {
    pngref::temp_dir dir;
    auto pixels = pngref::test_picture(40, 30, 3, 1);
    std::string path = dir.file("shot.png");
    // The target already holds three other bytes, so a successful write must replace them
    // completely.
    pngref::write_bytes(path, {'o', 'l', 'd'});
    ASSERT_EQ(png_write(path.c_str(), pixels.data(), 40, 30, 3), 1);
    EXPECT_EQ(temp_files_in(dir.path()), std::vector<std::string>{});
    std::vector<uint8_t> stored;
    int w, h;
    ASSERT_TRUE(pngref::decode(pngref::read_bytes(path), true, stored, w, h));
    EXPECT_EQ(stored, pixels);
}

TEST(PngWriter, ReportsFailuresAndKeepsTheOldFile) {
    pngref::temp_dir dir;
    auto pixels = pngref::test_picture(40, 30, 4, 1);
    const std::vector<uint8_t> old = {'o', 'l', 'd'};

    // A folder that does not exist.
    std::string nowhere = dir.file("missing/shot.png");
    EXPECT_EQ(png_write(nowhere.c_str(), pixels.data(), 40, 30, 4), 0);
    EXPECT_EQ(temp_files_in(dir.path()), std::vector<std::string>{});

    // Writing fails (a full disk: a child of this program that may not
    // write a byte): the old file stays, no temporary file is left.
    {
        std::string path = dir.file("full.png");
        pngref::write_bytes(path, old);
        EXPECT_EQ(in_size_limited_child(0, [&] { return png_write(path.c_str(), pixels.data(), 40, 30, 4); }), 0);
        EXPECT_EQ(pngref::read_bytes(path), old);
        std::vector<std::string> names;
        // The listing also shows that the earlier missing-folder case created no folder.
        for (const auto& e : std::filesystem::directory_iterator(dir.path())) names.push_back(e.path().filename());
        EXPECT_EQ(names, std::vector<std::string>{"full.png"});
    }

    // The rename fails (a folder stands at the target).
    std::string folder = dir.file("taken.png");
    // A non-empty directory at the target path makes the final rename fail.
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    ASSERT_EQ(mkdir((folder + "/x").c_str(), 0755), 0);
    EXPECT_EQ(png_write(folder.c_str(), pixels.data(), 40, 30, 4), 0);
    EXPECT_EQ(temp_files_in(dir.path()), std::vector<std::string>{});

    // Arguments it cannot write.
    std::string path = dir.file("args.png");
    // Two channels, zero width, negative height, null pixels, a null palette and a null path are
    // each refused with 0.
    EXPECT_EQ(png_write(path.c_str(), pixels.data(), 40, 30, 2), 0);
    EXPECT_EQ(png_write(path.c_str(), pixels.data(), 0, 30, 4), 0);
    EXPECT_EQ(png_write(path.c_str(), pixels.data(), 40, -1, 4), 0);
    EXPECT_EQ(png_write(path.c_str(), nullptr, 40, 30, 4), 0);
    EXPECT_EQ(png_write_indexed(path.c_str(), pixels.data(), 40, 30, nullptr), 0);
    EXPECT_EQ(png_write(nullptr, pixels.data(), 40, 30, 4), 0);
    // None of the refused calls may create the target file.
    EXPECT_FALSE(exists(path));
    EXPECT_EQ(temp_files_in(dir.path()), std::vector<std::string>{});
}

}  // namespace
