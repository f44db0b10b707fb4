#include "host/kept_scores_file.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "host/set_aside.h"
#include "platform/platform.h"

namespace {

std::string cannot_read(int error) { return std::string("it cannot be read (") + std::strerror(error) + ")"; }

// Reads exactly one sector from the open file, or says why not.
std::string read_sector(int fd, off_t size, score_sector& table) {
  if (size != static_cast<off_t>(score_table_bytes))
    return "it holds " + std::to_string(static_cast<long long>(size)) + " bytes, not the " +
           std::to_string(score_table_bytes) + " of the sector the game writes";
  // One byte more than a sector, to see a file that grew meanwhile.
  u8 buffer[score_table_bytes + 1];
  size_t got = 0;
  while (got < sizeof buffer) {
    const ssize_t n = read(fd, buffer + got, sizeof buffer - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return cannot_read(errno);
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  if (got != score_table_bytes) return "its size changed while it was read";
  std::memcpy(table.data(), buffer, score_table_bytes);
  return {};
}

struct held_lock {
  int handle;
  ~held_lock() { file_unlock(handle); }
};

// Another program keeps its aside file locked for one load, merge and
// save: longer is a hung one, and the table waits for the next save.
constexpr double aside_lock_seconds = 2;
// The file's own lock is held for a load, merge and save too; the saver
// is a thread of its own, and only a hung program holds it this long.
constexpr double lock_wait_seconds = 30;

// Once its table is in the file (both locks held).
bool take_aside(const kept_file_read& aside, const std::string& aside_path) {
  if (aside.state != kept_file_state::kept) return false;
  if (unlink(aside_path.c_str()) != 0)
    host_log("High scores: %s is in the table now but could not be removed (%s)", aside_path.c_str(),
             std::strerror(errno));
  host_log("High scores: the table kept aside in %s is in the kept table now", aside_path.c_str());
  return true;
}

} // namespace

std::string kept_file_aside_path(const std::string& path) { return path + ".pending"; }

int kept_file_keep_aside(const std::string& path, const score_sector& table, std::string* why) {
  const std::string aside = kept_file_aside_path(path);
  const held_lock lock{file_lock_within(aside.c_str(), aside_lock_seconds)};
  if (lock.handle < 0) {
    *why = errno == EWOULDBLOCK ? "another program holds its lock" : std::strerror(errno);
    return 0;
  }
  const kept_file_read now = kept_file_load(aside);
  const score_sector kept = now.state == kept_file_state::kept ? score_table_merge(now.table, table) : table;
  errno = 0;
  if (!write_file(aside.c_str(), kept.data(), kept.size())) {
    *why = errno ? std::strerror(errno) : "it could not be written";
    return 0;
  }
  return 1;
}

kept_file_read kept_file_load(const std::string& path) {
  kept_file_read r;
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return r;
    r.state = kept_file_state::ignored;
    r.why = cannot_read(errno);
    return r;
  }
  r.state = kept_file_state::ignored;
  if (S_ISDIR(st.st_mode)) {
    r.why = "it is a folder, not a file";
    return r;
  }
  if (!S_ISREG(st.st_mode)) {
    r.why = "it is not a regular file";
    return r;
  }
  errno = 0;
  const int fd = open_regular_file(path.c_str(), &st);
  if (fd < 0) {
    // No errno: it was a file at the look above, and is none now.
    r.why = errno ? cannot_read(errno) : "it is not a regular file";
    return r;
  }
  r.why = read_sector(fd, st.st_size, r.table);
  close(fd);
  if (!r.why.empty()) return r;
  if (!score_table_accepted(r.table)) {
    r.why = "the game refuses it: a byte above $6E among its names";
    return r;
  }
  r.state = kept_file_state::kept;
  return r;
}

kept_file_saved kept_file_save(const std::string& path, const score_sector& table, const std::atomic<bool>* give_up) {
  kept_file_saved out;
  out.table = table;
  if (!score_table_accepted(table)) {
    out.why = "the game would refuse the table";
    return out;
  }
  // Two programs may end games at once: without the lock, each would save
  // what it read before the other saved.
  const held_lock lock{file_lock_within(path.c_str(), lock_wait_seconds, give_up)};
  if (lock.handle < 0) {
    out.why = errno == EWOULDBLOCK ? "another program holds its lock" : std::strerror(errno);
    return out;
  }
  // Under its own lock to its removal: a table another program keeps aside
  // meanwhile goes into a new aside file.
  const std::string aside_path = kept_file_aside_path(path);
  const held_lock aside_lock{file_exists(aside_path.c_str()) ? file_lock_within(aside_path.c_str(), aside_lock_seconds)
                                                             : -1};
  const kept_file_read aside = aside_lock.handle >= 0 ? kept_file_load(aside_path) : kept_file_read{};
  if (aside.state == kept_file_state::kept) out.table = score_table_merge(aside.table, out.table);
  const kept_file_read now = kept_file_load(path);
  if (now.state == kept_file_state::kept) {
    out.table = score_table_merge(now.table, out.table);
    if (out.table == now.table) {
      out.ok = true;
      out.took_aside = take_aside(aside, aside_path);
      return out;
    }
  } else if (now.state == kept_file_state::ignored) {
    std::string why;
    const std::string aside = set_aside_unreadable(path, &why);
    if (aside.empty()) {
      host_log("High scores: %s is ignored (%s) and cannot be set aside (%s): the new table is not kept there",
               path.c_str(), now.why.c_str(), why.c_str());
      out.why = "the file there cannot be set aside: " + why;
      return out;
    }
    host_log("High scores: %s was ignored (%s): it is kept as %s, and the new table takes its place", path.c_str(),
             now.why.c_str(), aside.c_str());
  }
  errno = 0;
  if (!write_file(path.c_str(), out.table.data(), out.table.size())) {
    out.why = errno ? std::strerror(errno) : "it could not be written";
    return out;
  }
  out.ok = true;
  out.took_aside = take_aside(aside, aside_path);
  return out;
}
