// The content hash: BLAKE2b-48 against libb2, and the exact bytes hashed for
// sprites and index arrays.
#include "graphics/content_hash.h"
#include "graphics/sprite.h"
#include "png_reference.h"

#include <blake2.h>
#include <gtest/gtest.h>

#include <string>

namespace {

// Checks a 6-byte BLAKE2b against libb2, which serves as the reference through libb2_hex. our_hex
// drives the b2_init, b2_update and b2_hex calls under test, feeding the input in the given
// pieces. It also fixes the exact bytes hashed for a sprite (height and width as little-endian
// 16-bit words, then the indices, then the mask) and for an index array (rows and row length as
// little-endian 32-bit words, then the indices). test_sprite holds the pixel and mask buffers that
// its sprite points into.
std::string libb2_hex(const std::vector<uint8_t>& data) {
    uint8_t digest[6];
    EXPECT_EQ(blake2b(digest, data.data(), nullptr, 6, data.size(), 0), 0);
    // Twelve hex digits plus the terminator: each snprintf of size 3 writes two digits and a NUL,
    // and the last NUL lands at text[12].
    char text[13];
    for (int i = 0; i < 6; i++)
        std::snprintf(text + 2 * i, 3, "%02x", digest[i]);
    return text;
}

// Each piece length is fed in turn from pos, then whatever is left goes in one last update, which
// may be empty. The pieces must not sum past data.size(). For example, {128, 0, 128} on 1000 bytes
// gives updates of 128, 0, 128 and 744.
std::string our_hex(const std::vector<uint8_t>& data, const std::vector<size_t>& pieces = {}) {
    b2_state s;
    b2_init(&s);
    size_t pos = 0;
    for (size_t piece : pieces) {
        b2_update(&s, data.data() + pos, piece);
        pos += piece;
    }
    b2_update(&s, data.data() + pos, data.size() - pos);
    char out[GFX_HASH_TEXT];
    b2_hex(&s, out);
    return out;
}

TEST(ContentHash, Blake2b48AgreesWithLibb2) {
    // The lengths sit around BLAKE2b's 128-byte block: one short of it, exactly one block, one
    // over, and exactly two blocks.
    for (size_t n : {size_t(0), size_t(1), size_t(127), size_t(128), size_t(129), size_t(255), size_t(256),
                     size_t(1000000)}) {
        auto data = pngref::random_bytes(n, uint32_t(n) + 1);
        SCOPED_TRACE(testing::Message() << "length " << n);
        std::string expected = libb2_hex(data);
        EXPECT_EQ(our_hex(data), expected);
        EXPECT_EQ(expected.size(), 12u);
    }
    // The empty input: the 6-byte digest is its own hash, not a cut 64-byte one.
    EXPECT_EQ(our_hex({}), libb2_hex({}));
    // BLAKE2b puts the digest length into its parameter block, so the first six bytes of a 64-byte
    // digest are not the 6-byte digest.
    uint8_t long_digest[64];
    blake2b(long_digest, "", nullptr, 64, 0, 0);
    char cut[13];
    for (int i = 0; i < 6; i++)
        std::snprintf(cut + 2 * i, 3, "%02x", long_digest[i]);
    EXPECT_NE(our_hex({}), std::string(cut));
}

TEST(ContentHash, FeedingInPiecesChangesNothing) {
    auto data = pngref::random_bytes(1000, 9);
    std::string whole = libb2_hex(data);
    // The splits include empty pieces and pieces ending exactly on 128-byte boundaries; {999}
    // leaves a single byte for the final update.
    const std::vector<std::vector<size_t>> splits = {
        {0, 0, 1, 0},       {127, 1},      {128},          {128, 0, 128},
        {1, 127, 128, 129}, {200, 56, 1}, {64, 64, 64, 64, 300}, {999},
    };
    for (const auto& split : splits)
        EXPECT_EQ(our_hex(data, split), whole);
    // The first 999 bytes go in one at a time, and the final update carries the last one.
    std::vector<size_t> bytewise(999, 1);
    EXPECT_EQ(our_hex(data, bytewise), whole);
}

// The long digest of the shader verdicts, at its lengths' edges too.
TEST(ContentHash, OtherDigestLengthsAgreeWithLibb2) {
    for (int digest : {1, 7, B2_LONG_DIGEST, 64})
        for (size_t n : {size_t(0), size_t(128), size_t(129), size_t(100000)}) {
            SCOPED_TRACE(testing::Message() << "digest " << digest << ", length " << n);
            auto data = pngref::random_bytes(n, uint32_t(n) + 7);
            uint8_t want[64];
            ASSERT_EQ(blake2b(want, data.data(), nullptr, size_t(digest), data.size(), 0), 0);
            std::string want_hex;
            for (int i = 0; i < digest; i++) {
                char pair[3];
                std::snprintf(pair, sizeof pair, "%02x", want[i]);
                want_hex += pair;
            }
            b2_state s;
            b2_init_digest(&s, digest);
            // The first third is fed separately, so the second update mostly starts off a block
            // edge; for 128 bytes the updates are 42 and 86.
            b2_update(&s, data.data(), data.size() / 3);
            b2_update(&s, data.data() + data.size() / 3, data.size() - data.size() / 3);
            // Room for 64 bytes as 128 hex digits plus the terminator.
            char out[129];
            b2_hex(&s, out);
            EXPECT_EQ(out, want_hex);
        }
}

struct test_sprite {
    std::vector<uint8_t> pixels, mask;
    // The sprite borrows the vectors' buffers, so it stays valid only while this object's vectors
    // are neither resized nor reassigned.
    sprite s{};
    test_sprite(int w, int h, uint32_t seed) : pixels(pngref::random_bytes(size_t(w) * size_t(h), seed, 16)),
                                               mask(pngref::random_bytes(size_t(w) * size_t(h), seed + 1, 2)) {
        s.width = w;
        s.height = h;
        s.pixels = pixels.data();
        s.mask = mask.data();
    }
    std::string hash() {
        char out[GFX_HASH_TEXT];
        gfx_sprite_hash(&s, out);
        return out;
    }
};

std::vector<uint8_t> le16(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8)}; }
std::vector<uint8_t> le32(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }

template <typename... T>
std::vector<uint8_t> concat(const T&... parts) {
    std::vector<uint8_t> all;
    (all.insert(all.end(), parts.begin(), parts.end()), ...);
    return all;
}

TEST(ContentHash, SpriteInputIsHeightWidthIndicesMask) {
    test_sprite a(16, 16, 1);
    // The header puts height before width, so a square sprite cannot show the order; the 5 x 9 one
    // below does.
    EXPECT_EQ(a.hash(), libb2_hex(concat(le16(16), le16(16), a.pixels, a.mask)));

    test_sprite tall(5, 9, 2);
    EXPECT_EQ(tall.hash(), libb2_hex(concat(le16(9), le16(5), tall.pixels, tall.mask)));

    // The same bytes split 8 x 4 and 4 x 8 hash differently.
    test_sprite wide(8, 4, 3);
    std::string wide_hash = wide.hash();
    // The buffers and their 32 bytes stay the same; only the header changes.
    wide.s.width = 4;
    wide.s.height = 8;
    EXPECT_NE(wide.hash(), wide_hash);

    // One mask byte more or less changes the hash.
    test_sprite m(10, 10, 4);
    std::string before = m.hash();
    m.mask[57] ^= 1;
    EXPECT_NE(m.hash(), before);

    // Sizes of 256 and more fill both header bytes.
    test_sprite both(0x0102, 0x0201, 6);
    EXPECT_EQ(both.hash(), libb2_hex(concat(le16(0x0201), le16(0x0102), both.pixels, both.mask)));

    // Sizes above 65,535 keep their low 16 bits in the header.
    test_sprite big(65537, 1, 5);
    // 65537 & 0xFFFF is 1, so the header is the same as for a 1 x 1 sprite, while all 65537
    // indices still follow.
    EXPECT_EQ(big.hash(), libb2_hex(concat(le16(1), le16(1), big.pixels, big.mask)));
}

TEST(ContentHash, ArrayInputIsRowsRowLengthIndices) {
    auto tile = pngref::random_bytes(32 * 64, 6, 16);
    char out[GFX_HASH_TEXT];
    gfx_array_hash(tile.data(), 32, 64, out);
    EXPECT_EQ(std::string(out), libb2_hex(concat(le32(32), le32(64), tile)));

    // Every byte of both header words counts.
    for (auto [rows, row_length] : {std::pair<uint32_t, uint32_t>{0x01020304, 1}, {1, 0x01030507}}) {
        auto big = pngref::random_bytes(size_t(rows) * row_length, 8, 16);
        gfx_array_hash(big.data(), int(rows), int(row_length), out);
        EXPECT_EQ(std::string(out), libb2_hex(concat(le32(rows), le32(row_length), big))) << rows;
    }

    // The same indices as a sprite (other header, no mask) hash differently.
    test_sprite s(16, 16, 7);
    gfx_array_hash(s.pixels.data(), 16, 16, out);
    // The array header uses 32-bit words and no mask follows, so the same indices give another
    // hash than the sprite's.
    EXPECT_EQ(std::string(out), libb2_hex(concat(le32(16), le32(16), s.pixels)));
    EXPECT_NE(std::string(out), s.hash());

    // The printed hash is 12 lower-case hex digits.
    for (char c : std::string(out))
        EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) << c;
    EXPECT_EQ(std::strlen(out), 12u);
}

}  // namespace
