// BLAKE2b, unkeyed, with a 6-byte digest or one of another length, and the
// two hash inputs the graphics dump and the graphics packs agree on.
#include "graphics/content_hash.h"
#include "graphics/sprite.h"

#include <cstring>

namespace {

// Digest length b2_init uses for picture hashes. b2_hex prints two hex digits per byte, so 6 bytes
// give the 12 digits of GFX_HASH_TEXT.
constexpr int DIGEST_BYTES = 6;
// BLAKE2b works on 128-byte blocks, and b2_state::buf holds exactly one of them.
constexpr size_t BLOCK = 128;

// BLAKE2b's initial chaining values. b2_init_digest copies them into h, and b2_compress loads them
// again as the lower half of its working vector.
constexpr uint64_t IV[8] = {
    0x6a09e667f3bcc908ULL, 0xbb67ae8584caa73bULL, 0x3c6ef372fe94f82bULL, 0xa54ff53a5f1d36f1ULL,
    0x510e527fade682d1ULL, 0x9b05688c2b3e6c1fULL, 0x1f83d9abfb41bd6bULL, 0x5be0cd19137e2179ULL};

// Message-word order for each of the 12 rounds. Rows 10 and 11 repeat rows 0 and 1, so round<R>
// can index by R directly without wrapping.
constexpr uint8_t SIGMA[12][16] = {
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
    {14, 10, 4, 8, 9, 15, 13, 6, 1, 12, 0, 2, 11, 7, 5, 3},
    {11, 8, 12, 0, 5, 2, 15, 13, 10, 14, 3, 6, 7, 1, 9, 4},
    {7, 9, 3, 1, 13, 12, 11, 14, 2, 6, 5, 10, 4, 0, 15, 8},
    {9, 0, 5, 7, 2, 4, 10, 15, 14, 1, 11, 12, 6, 8, 3, 13},
    {2, 12, 6, 10, 0, 11, 8, 3, 4, 13, 7, 5, 15, 14, 1, 9},
    {12, 5, 1, 15, 14, 13, 4, 10, 0, 7, 6, 3, 9, 2, 8, 11},
    {13, 11, 7, 14, 12, 1, 3, 9, 5, 0, 15, 4, 8, 6, 2, 10},
    {6, 15, 14, 9, 11, 3, 0, 8, 12, 2, 13, 7, 1, 4, 10, 5},
    {10, 2, 8, 4, 7, 6, 1, 5, 15, 11, 9, 14, 3, 12, 13, 0},
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
    {14, 10, 4, 8, 9, 15, 13, 6, 1, 12, 0, 2, 11, 7, 5, 3}};

// Called only with 32, 24, 16 and 63, so both shifts stay below 64.
inline uint64_t rotr(uint64_t x, int n) { return (x >> n) | (x << (64 - n)); }

// Reads 8 bytes as a little-endian word whatever the host order. The loop starts at p[7], so p[0]
// lands in the low byte: bytes 01 02 … 08 give 0x0807060504030201.
inline uint64_t load64(const uint8_t* p) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; i--)
        v = v << 8 | p[i];
    return v;  // compilers turn this into one load on little-endian machines
}

// The BLAKE2b G function: two add, xor and rotate passes over one column or diagonal, folding in
// message word x and then y.
[[gnu::always_inline]] inline void mix(uint64_t& a, uint64_t& b, uint64_t& c, uint64_t& d, uint64_t x, uint64_t y) {
    a = a + b + x;
    d = rotr(d ^ a, 32);
    c = c + d;
    b = rotr(b ^ c, 24);
    a = a + b + y;
    d = rotr(d ^ a, 16);
    c = c + d;
    b = rotr(b ^ c, 63);
}

// One round with its message schedule known at compile time, so that the
// whole compression stays in registers.
template <int R>
[[gnu::always_inline]] inline void round(uint64_t* v, const uint64_t* m) {
    constexpr const uint8_t* sg = SIGMA[R];
    // The first four calls mix the columns of the 4x4 state and the last four mix its diagonals.
    // Each call takes the next pair of message words in this round's schedule.
    mix(v[0], v[4], v[8], v[12], m[sg[0]], m[sg[1]]);
    mix(v[1], v[5], v[9], v[13], m[sg[2]], m[sg[3]]);
    mix(v[2], v[6], v[10], v[14], m[sg[4]], m[sg[5]]);
    mix(v[3], v[7], v[11], v[15], m[sg[6]], m[sg[7]]);
    mix(v[0], v[5], v[10], v[15], m[sg[8]], m[sg[9]]);
    mix(v[1], v[6], v[11], v[12], m[sg[10]], m[sg[11]]);
    mix(v[2], v[7], v[8], v[13], m[sg[12]], m[sg[13]]);
    mix(v[3], v[4], v[9], v[14], m[sg[14]], m[sg[15]]);
}

// A 128-bit byte counter. When the low word wraps, the sum comes out smaller than n, and the carry
// goes into t[1].
void add_count(b2_state* s, uint64_t n) {
    s->t[0] += n;
    if (s->t[0] < n)
        s->t[1]++;
}

// Hashes the header, then a and b, as one stream, so a null array or a zero length adds nothing.
// out needs GFX_HASH_TEXT chars, because b2_init picks the 6-byte digest.
void hash_header_and_bytes(const uint8_t* header, size_t header_length, const uint8_t* a, size_t a_length,
                           const uint8_t* b, size_t b_length, char* out) {
    b2_state s;
    b2_init(&s);
    b2_update(&s, header, header_length);
    if (a != nullptr)
        b2_update(&s, a, a_length);
    if (b != nullptr)
        b2_update(&s, b, b_length);
    b2_hex(&s, out);
}

}  // namespace

void b2_init(b2_state* s) { b2_init_digest(s, DIGEST_BYTES); }

void b2_init_digest(b2_state* s, int digest_bytes) {
    // A length out of range, such as 0 or 65, becomes 64, so b2_hex never reads past the 64 bytes
    // of h.
    s->digest = digest_bytes >= 1 && digest_bytes <= 64 ? digest_bytes : 64;
    std::memcpy(s->h, IV, sizeof IV);
    // Parameter block: digest length, key length 0, fanout 1, depth 1.
    s->h[0] ^= 0x01010000ULL | uint64_t(s->digest);
    s->t[0] = s->t[1] = 0;
    s->buflen = 0;
    std::memset(s->buf, 0, sizeof s->buf);
}

// Compresses one 128-byte block into h. The caller must already have added the block's bytes to t,
// because the counter is mixed in here. A nonzero last marks the final block by inverting v[14].
void b2_compress(b2_state* s, const uint8_t* block, int last) {
    uint64_t m[16];
    for (int i = 0; i < 16; i++)
        m[i] = load64(block + 8 * i);
    uint64_t v[16];
    for (int i = 0; i < 8; i++) {
        v[i] = s->h[i];
        v[i + 8] = IV[i];
    }
    v[12] ^= s->t[0];
    v[13] ^= s->t[1];
    if (last)
        v[14] = ~v[14];
    round<0>(v, m);
    round<1>(v, m);
    round<2>(v, m);
    round<3>(v, m);
    round<4>(v, m);
    round<5>(v, m);
    round<6>(v, m);
    round<7>(v, m);
    round<8>(v, m);
    round<9>(v, m);
    round<10>(v, m);
    round<11>(v, m);
    // Feed-forward: both halves of the working vector fold back into h.
    for (int i = 0; i < 8; i++)
        s->h[i] ^= v[i] ^ v[i + 8];
}

// For example, 300 bytes into an empty state: two blocks are compressed straight from the input
// (at 300 and at 172 bytes left), and the last 44 bytes go to buf. Exactly 256 bytes compresses
// one block and buffers the other 128.
void b2_update(b2_state* s, const void* bytes, size_t length) {
    const auto* in = static_cast<const uint8_t*>(bytes);
    while (length > 0) {
        // A full buffer is compressed only once more input arrives: the last
        // block must wait for the final flag.
        if (s->buflen == BLOCK) {
            add_count(s, BLOCK);
            b2_compress(s, s->buf, 0);
            s->buflen = 0;
        }
        if (s->buflen == 0) {
            // Strictly greater: input of exactly one block is buffered rather than compressed, in
            // case it turns out to be the last.
            while (length > BLOCK) {
                add_count(s, BLOCK);
                b2_compress(s, in, 0);
                in += BLOCK;
                length -= BLOCK;
            }
        }
        size_t take = BLOCK - s->buflen < length ? BLOCK - s->buflen : length;
        std::memcpy(s->buf + s->buflen, in, take);
        s->buflen += take;
        in += take;
        length -= take;
    }
}

// Counts the buffered tail, zero-pads it to a full block and compresses it as the last block.
// Empty input still compresses one all-zero block with a count of 0. The state is then finished;
// b2_init or b2_init_digest starts a new hash.
void b2_hex(b2_state* s, char* out) {
    add_count(s, s->buflen);
    std::memset(s->buf + s->buflen, 0, BLOCK - s->buflen);
    b2_compress(s, s->buf, 1);
    static const char digits[] = "0123456789abcdef";
    for (int i = 0; i < s->digest; i++) {
        // Digest bytes come out little-endian from h: byte i is bits 8*(i%8) upward of h[i/8]. For
        // example, byte 9 is the second-lowest byte of h[1].
        uint8_t byte = uint8_t(s->h[i / 8] >> (8 * (i % 8)));
        out[2 * i] = digits[byte >> 4];
        out[2 * i + 1] = digits[byte & 15];
    }
    // out needs 2*digest+1 chars: GFX_HASH_TEXT for the 6-byte digest, B2_LONG_HASH_TEXT for the
    // 32-byte one.
    out[2 * s->digest] = 0;
}

// A null sprite hashes as a 0 x 0 header with no index or mask bytes.
void gfx_sprite_hash(const sprite* spr, char* out) {
    int width = spr ? spr->width : 0;
    int height = spr ? spr->height : 0;
    // The header keeps the low 16 bits of each size.
    uint8_t header[4] = {uint8_t(height), uint8_t(height >> 8), uint8_t(width), uint8_t(width >> 8)};
    // A zero or negative size hashes the header alone. A 16 x 24 sprite hashes 384 index bytes,
    // then 384 mask bytes.
    size_t count = width > 0 && height > 0 ? size_t(width) * size_t(height) : 0;
    hash_header_and_bytes(header, sizeof header, spr ? spr->pixels : nullptr, count, spr ? spr->mask : nullptr,
                          count, out);
}

void gfx_array_hash(const uint8_t* data, int rows, int row_length, char* out) {
    // The unsigned casts write a negative count as its 32-bit two's-complement bytes, while count
    // below drops to 0.
    uint32_t r = uint32_t(rows), l = uint32_t(row_length);
    uint8_t header[8] = {uint8_t(r), uint8_t(r >> 8), uint8_t(r >> 16), uint8_t(r >> 24),
                         uint8_t(l), uint8_t(l >> 8), uint8_t(l >> 16), uint8_t(l >> 24)};
    size_t count = rows > 0 && row_length > 0 ? size_t(rows) * size_t(row_length) : 0;
    hash_header_and_bytes(header, sizeof header, data, count, nullptr, 0, out);
}
