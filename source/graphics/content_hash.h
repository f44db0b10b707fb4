// Content hash of pictures: BLAKE2b (RFC 7693) with a 6-byte digest over the
// picture's size and palette indices, printed as 12 lower-case hex digits.
// The graphics dump writes these hashes into its index and the graphics packs
// compute them again at run time, so the exact bytes hashed are part of the
// file format. Files whose hash must stand up to a file made to match one
// (the verdicts on shader files) take a 32-byte digest.
#pragma once

#include <cstddef>
#include <cstdint>

struct sprite;

// Printed hash: 12 hex digits and a NUL.
inline constexpr size_t GFX_HASH_TEXT = 13;
// The long digest's bytes, and its printed form: 64 hex digits and a NUL.
inline constexpr int B2_LONG_DIGEST = 32;
inline constexpr size_t B2_LONG_HASH_TEXT = 2 * B2_LONG_DIGEST + 1;

struct b2_state {
    uint64_t h[8];
    uint64_t t[2];   // bytes compressed so far
    uint8_t buf[128];
    size_t buflen;
    int digest;      // bytes of the digest
};

// The 6-byte digest of the pictures.
void b2_init(b2_state* s);
// A digest of 1 to 64 bytes (others are taken as 64).
void b2_init_digest(b2_state* s, int digest_bytes);
void b2_update(b2_state* s, const void* bytes, size_t length);
// Finishes the hash and writes its hex digits (12 for the 6-byte digest)
// and a NUL into out.
void b2_hex(b2_state* s, char* out);
void b2_compress(b2_state* s, const uint8_t* block, int last);

// Hash of a sprite: height and width (16-bit little-endian), the indices,
// then the mask.
void gfx_sprite_hash(const sprite* spr, char* out);
// Hash of rows x row_length index bytes: row count and row length (32-bit
// little-endian), then the bytes.
void gfx_array_hash(const uint8_t* data, int rows, int row_length, char* out);
