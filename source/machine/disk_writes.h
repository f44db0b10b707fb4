// What the game writes to its own disk. The floppy controller and its DMA
// chip are not emulated, so a sector the game writes reaches no disk: the
// transfer routine tells this file of each sector at the moment its
// write command goes out, and the host keeps the bytes where it likes. The
// other way round, sectors the host hands back are laid over the game
// file's bytes wherever GEMDOS reads that file, so the RAM copy of the disk
// that the next cold start fills holds them in place. The player's game
// data is never written.
#pragma once
#include <cstddef>
#include <span>

#include "machine/types.h"

constexpr u32 disk_sector_bytes = 512;
constexpr u32 disk_sectors_per_track = 10;
constexpr u32 disk_tracks = 80;

// Byte offset on the disk (and in the game file) of a sector of the first
// side: track x 5,120 + (sector - 1) x 512.
constexpr u32 disk_sector_offset(u32 track, u32 sector) {
  return track * disk_sectors_per_track * disk_sector_bytes + (sector - 1) * disk_sector_bytes;
}

// The host's keeper: one sector the game wrote, its 512 bytes as they
// were in RAM when the write command went out. Runs on the machine's
// thread between two instructions of the game; it may change RAM outside
// those bytes (the high scores' keeper puts the table it keeps into the
// game's table), nothing else of the machine.
using disk_write_fn = void (*)(u32 track, u32 sector, std::span<const u8, disk_sector_bytes> bytes);
// Null: nothing is kept (tests, the graphics dump).
void disk_writes_set_handler(disk_write_fn fn);

// Called by the floppy transfer when its write-sector command goes out:
// the sector the request words name, from the address in the DMA address
// registers. A sector outside the disk's geometry, or a source that is
// not wholly in RAM, is no write the drive would make and is not passed on.
void disk_sector_written(u32 track, u32 sector);

// The bytes laid over reads of the game file from offset on (a whole
// number of sectors: the host hands back what it kept). Replaces what was
// laid before; an empty span clears it.
void disk_overlay_set(u32 offset, std::span<const u8> bytes);
// Lays the overlay over len bytes read from the game file at offset into
// dst (GEMDOS, after its read).
void disk_overlay_apply(u64 offset, u8* dst, u64 len);
