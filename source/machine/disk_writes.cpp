/*
 * Keeps module state shared by its functions: the host's write handler and one overlay. A written
 * sector is taken straight from RAM at the DMA address and handed to the handler, while a read of
 * the game file gets the overlay copied over the part both ranges share.
 */
#include "machine/disk_writes.h"

#include <algorithm>
#include <vector>

#include "machine/memory.h"

namespace {

// The DMA chip's address registers, a byte each, as the game loads them.
constexpr u32 dma_address_high = 0xFF8609;
constexpr u32 dma_address_mid = 0xFF860B;
constexpr u32 dma_address_low = 0xFF860D;

disk_write_fn keeper = nullptr;
u32 overlay_offset = 0;
std::vector<u8> overlay;

// Joins the three register bytes into a 24-bit address: $07, $80, $00 give $078000.
u32 dma_address() {
  return io_read(dma_address_high, 1) << 16 | io_read(dma_address_mid, 1) << 8 | io_read(dma_address_low, 1);
}

} // namespace

void disk_writes_set_handler(disk_write_fn fn) { keeper = fn; }

void disk_sector_written(u32 track, u32 sector) {
  if (!keeper) return;
  if (track >= disk_tracks || sector < 1 || sector > disk_sectors_per_track) return;
  const u32 source = dma_address();
  if (source + disk_sector_bytes > ram_size) return;
  keeper(track, sector, std::span<const u8, disk_sector_bytes>(ram + source, disk_sector_bytes));
}

void disk_overlay_set(u32 offset, std::span<const u8> bytes) {
  overlay_offset = offset;
  overlay.assign(bytes.begin(), bytes.end());
}

void disk_overlay_apply(u64 offset, u8* dst, u64 len) {
  if (overlay.empty() || !dst) return;
  const u64 first = std::max<u64>(offset, overlay_offset);
  // Intersection of the read with the overlay: overlay at $1400 of $400 bytes, read of $800 at
  // $1000, gives first $1400 and end $1800, so the overlay's $400 bytes land at dst + $400.
  const u64 end = std::min<u64>(offset + len, u64{overlay_offset} + overlay.size());
  if (first >= end) return;
  std::copy(overlay.begin() + static_cast<std::ptrdiff_t>(first - overlay_offset),
            overlay.begin() + static_cast<std::ptrdiff_t>(end - overlay_offset), dst + (first - offset));
}
