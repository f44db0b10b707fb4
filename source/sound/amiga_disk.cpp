// Finding the Amiga music block in the user's copy of the Amiga disk.
#include "sound/amiga_disk.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/platform.h"
#include "machine/game_data.h"

namespace {

struct free_deleter {
  void operator()(void* p) const { std::free(p); }
};
using owned_bytes = std::unique_ptr<u8, free_deleter>;

// Files shorter than this are refused before any signature test, so the three-byte compares at
// offsets 0 and 2 stay inside the buffer.
constexpr size_t smallest_file = 9;

// True only when the complement of game_data_crc32 over the whole block equals
// amiga_music_block_crc.
bool block_crc_matches(const u8* block) {
  return ~game_data_crc32(block, amiga_music_block_size) == amiga_music_block_crc;
}

// Cylinders 42 to 53, side 0, sectors 0 to 9: the block's pieces in order.
void gather_adf_block(const u8* image, u8* block) {
  for (int k = 0; k < adf_pieces; ++k) {
    const size_t at = k * adf_piece;
    // The last piece may be shorter than adf_piece: taking the minimum with what is left keeps the
    // copy inside block.
    const size_t n = std::min(adf_piece, amiga_music_block_size - at);
    std::memcpy(block + at, image + adf_block_offset + k * adf_track_pair, n);
  }
}

// A dump holds the block at a fixed offset; anything under dump_min_size bytes is refused, and
// block is then left unwritten.
bool from_dump(const u8* dump, size_t size, u8* block) {
  if (size < dump_min_size) return false;
  std::memcpy(block, dump + dump_block_offset, amiga_music_block_size);
  return true;
}

} // namespace

// An image of exactly adf_size starting with "DOS" is read as a disk. A file with "-lh" at offset
// 2 is unpacked and its member is read as a dump. Any other file is read as a dump itself.
// owned_bytes frees each buffer on every return.
int amiga_disk_block(const char* path, u8* destination) {
  size_t size = 0;
  owned_bytes file(reinterpret_cast<u8*>(read_file(path, &size, amiga_disk_max_file)));
  if (!file || size < smallest_file || size > amiga_disk_max_file) return 0;
  const u8* bytes = file.get();
  u8 block[amiga_music_block_size];
  if (size == adf_size && std::memcmp(bytes, "DOS", 3) == 0) {
    gather_adf_block(bytes, block);
  } else if (std::memcmp(bytes + 2, "-lh", 3) == 0) {
    size_t length = 0;
    owned_bytes member(lha_extract(bytes, size, &length));
    if (!member || !from_dump(member.get(), length, block)) return 0;
  } else if (!from_dump(bytes, size, block)) {
    return 0;
  }
  if (!block_crc_matches(block)) return 0;
  // Only a block whose checksum matches reaches destination; on every failure destination is
  // untouched and 0 is returned.
  std::memcpy(destination, block, amiga_music_block_size);
  return 1;
}
