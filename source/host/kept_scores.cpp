#include "host/kept_scores.h"

#include <cerrno>
#include <cstring>
#include <span>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "machine/disk_writes.h"
#include "platform/platform.h"

namespace {

// Where the game's high-score write puts its table.
constexpr u32 table_track = 0;
constexpr u32 table_sector = 2;

std::string kept_path;

void keep(u32 track, u32 sector, std::span<const u8, disk_sector_bytes> bytes) {
  if (track != table_track || sector != table_sector) {
    host_log("The game wrote track %u, sector %u of its disk: not kept, only the high-score sector is", track, sector);
    return;
  }
  if (!write_file(kept_path.c_str(), bytes.data(), bytes.size()))
    host_log("High scores: the table could not be kept in %s; it lasts until the program ends", kept_path.c_str());
}

// Reads the whole file into sector when it is exactly one sector; else
// the reason it is not taken (empty when there is no file at all).
std::string read_sector(u8 (&sector)[disk_sector_bytes], bool& found) {
  found = false;
  struct stat st;
  if (stat(kept_path.c_str(), &st) != 0 && errno == ENOENT) return {};
  found = true;
  const int fd = open_regular_file(kept_path.c_str(), &st);
  if (fd < 0) return "it is not a file that can be read";
  if (st.st_size != static_cast<off_t>(disk_sector_bytes)) {
    close(fd);
    return "it holds " + std::to_string(static_cast<long long>(st.st_size)) + " bytes, not the " +
           std::to_string(disk_sector_bytes) + " of the sector the game writes";
  }
  // One byte more than a sector, to see a file that grew meanwhile.
  u8 buffer[disk_sector_bytes + 1];
  size_t got = 0;
  while (got < sizeof buffer) {
    const ssize_t n = read(fd, buffer + got, sizeof buffer - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const std::string why = std::string("it cannot be read (") + std::strerror(errno) + ")";
      close(fd);
      return why;
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  close(fd);
  if (got != disk_sector_bytes) return "its size changed while it was read";
  std::memcpy(sector, buffer, disk_sector_bytes);
  return {};
}

} // namespace

void kept_scores_start(const char* path) {
  kept_path = path ? path : "";
  disk_writes_set_handler(kept_path.empty() ? nullptr : keep);
  disk_overlay_set(0, {});
}

void kept_scores_reload() {
  disk_overlay_set(0, {});
  if (kept_path.empty()) return;
  u8 sector[disk_sector_bytes];
  bool found = false;
  const std::string why = read_sector(sector, found);
  if (!found) return;
  if (!why.empty()) {
    host_log("High scores: %s is ignored: %s; the game data's table stands", kept_path.c_str(), why.c_str());
    return;
  }
  disk_overlay_set(disk_sector_offset(table_track, table_sector), sector);
}
