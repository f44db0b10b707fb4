#include "host/kept_scores_file.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <vector>
#include <fcntl.h>
#include <sys/file.h>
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
constexpr int lock_poll_ms = 2;
// Names an own aside file may take before the program gives up: each is
// taken only by a file left by an earlier program with this pid.
constexpr int own_name_tries = 100;

std::string aside_lock_path(const std::string& aside) { return aside + ".lock"; }

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The aside file's lock goes with the aside file: whoever removes the
// file removes its lock too, still holding it. So a lock had is the one
// only when its file still has that name; one removed meanwhile is let go,
// and the new one taken. -1 with errno set when none is had within the
// seconds (EWOULDBLOCK: another program held it).
int lock_aside(const std::string& aside, double seconds) {
  const std::string path = aside_lock_path(aside);
  const double until = now_s() + seconds;
  for (;;) {
    const int fd = open_lock_file(path.c_str());
    if (fd < 0) return -1;
    int error = 0;
    while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      error = errno;
      if (error == EINTR) continue;
      if (error != EWOULDBLOCK || now_s() >= until) break;
      error = 0;
      sleep_ms(lock_poll_ms);
    }
    struct stat held, named;
    if (!error && fstat(fd, &held) == 0 && stat(path.c_str(), &named) == 0 && same_file(held, named)) return fd;
    close(fd);
    if (!error && now_s() >= until) error = EWOULDBLOCK;
    if (error) {
      errno = error;
      return -1;
    }
  }
}

// Held: when no aside file is left, its lock goes too.
struct held_aside_lock {
  int handle;
  std::string aside;
  ~held_aside_lock() {
    if (handle < 0) return;
    struct stat st;
    if (lstat(aside.c_str(), &st) != 0 && errno == ENOENT) unlink(aside_lock_path(aside).c_str());
    close(handle);
  }
};

std::string lock_why(int error) { return error == EWOULDBLOCK ? "another program holds its lock" : std::strerror(error); }

// The aside files a save takes in: "<file>.pending" when its lock is had,
// and the own ones, each read once.
struct aside_files {
  std::string pending_path;
  kept_file_read pending;
  std::vector<std::string> own;  // those that hold a table
  kept_file_read all;            // their tables, merged
};

// An own aside file's name: "<aside>-<pid>-<n>".
bool own_suffix(std::string_view rest) {
  const auto digits = [&rest] {
    size_t n = 0;
    while (n < rest.size() && rest[n] >= '0' && rest[n] <= '9') ++n;
    rest.remove_prefix(n);
    return n > 0;
  };
  if (!digits() || rest.empty() || rest[0] != '-') return false;
  rest.remove_prefix(1);
  return digits() && rest.empty();
}

struct own_listing {
  std::string folder;  // with its slash, or empty
  std::string aside_name;
  std::vector<std::string> paths;
};

// Sorted, so that equal scores rank the same wherever they are read.
std::vector<std::string> own_aside_paths(const std::string& aside) {
  const size_t slash = aside.rfind('/');
  own_listing list{slash == std::string::npos ? "" : aside.substr(0, slash + 1),
                   slash == std::string::npos ? aside : aside.substr(slash + 1), {}};
  port_list_files(
      list.folder.empty() ? "." : list.folder.c_str(), nullptr,
      [](const char* name, void* user) {
        auto* l = static_cast<own_listing*>(user);
        if (kept_file_own_aside_name(name, l->aside_name)) l->paths.push_back(l->folder + name);
        return 1;
      },
      &list);
  std::sort(list.paths.begin(), list.paths.end());
  return list.paths;
}

void add_aside(aside_files& files, const kept_file_read& read) {
  if (read.state != kept_file_state::kept) return;
  files.all.table = files.all.state == kept_file_state::kept ? score_table_merge(files.all.table, read.table) : read.table;
  files.all.state = kept_file_state::kept;
}

// read_pending: whether "<file>.pending" is read too (a save reads it only
// under its lock, as it removes what it read).
aside_files load_aside_files(const std::string& path, bool read_pending) {
  aside_files files;
  files.pending_path = kept_file_aside_path(path);
  if (read_pending) files.pending = kept_file_load(files.pending_path);
  add_aside(files, files.pending);
  for (const std::string& own : own_aside_paths(files.pending_path)) {
    const kept_file_read read = kept_file_load(own);
    if (read.state != kept_file_state::kept) continue;
    files.own.push_back(own);
    add_aside(files, read);
  }
  return files;
}

void remove_taken(const std::string& aside_path) {
  if (unlink(aside_path.c_str()) != 0)
    host_log("High scores: %s is in the table now but could not be removed (%s)", aside_path.c_str(),
             std::strerror(errno));
  host_log("High scores: the table kept aside in %s is in the kept table now", aside_path.c_str());
}

// Once their tables are in the file (the file's lock held, and the
// pending file's when it was read). An own aside file is never replaced:
// the one of that name is the one read.
void take_aside(const aside_files& files, const score_sector* ours, kept_file_saved* out) {
  if (files.all.state != kept_file_state::kept) return;
  if (files.pending.state == kept_file_state::kept) remove_taken(files.pending_path);
  for (const std::string& own : files.own) remove_taken(own);
  out->took_aside = true;
  out->took_others = !ours || !score_table_holds(*ours, files.all.table);
}

// A name beside the aside file that no file has: this program's pid and a
// number of its own. Empty when every one tried is taken.
std::string free_own_name(const std::string& aside) {
  static std::atomic<unsigned> serial{0};
  for (int i = 0; i < own_name_tries; ++i) {
    const std::string name = aside + "-" + std::to_string(static_cast<long>(getpid())) + "-" + std::to_string(serial++);
    struct stat st;
    if (lstat(name.c_str(), &st) != 0 && errno == ENOENT) return name;
  }
  return {};
}

// As write_file, without its syncs: a temporary file of this program's own
// ("<path>.<pid>-<n>.tmp", which a later start's sweep removes should it
// be left), renamed to a path no file has.
bool write_unsynced(const std::string& path, const score_sector& table) {
  std::string tmp;
  int fd = -1;
  for (unsigned n = 0; n < 100 && fd < 0; ++n) {
    tmp = path + "." + std::to_string(static_cast<long>(getpid())) + "-" + std::to_string(900000 + n) + ".tmp";
    fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0 && errno != EEXIST) return false;
  }
  if (fd < 0) return false;
  // Held: the sweep leaves a file that is being written alone.
  (void)flock(fd, LOCK_EX | LOCK_NB);
  const bool written = port_write_all(fd, table.data(), table.size());
  const int error = errno;
  if (!written || rename(tmp.c_str(), path.c_str()) != 0) {
    const int failed = written ? errno : error;
    unlink(tmp.c_str());
    close(fd);
    errno = failed;
    return false;
  }
  close(fd);
  return true;
}

// Into an own aside file, synced as every file the program writes or not.
int keep_own(const std::string& path, const score_sector& table, bool synced, std::string* why, std::string* where) {
  const std::string aside = kept_file_aside_path(path);
  const std::string own = free_own_name(aside);
  if (where) *where = own.empty() ? aside : own;
  if (own.empty()) {
    *why = "every name " + aside + "-" + std::to_string(static_cast<long>(getpid())) + "-<n> tried is taken";
    return 0;
  }
  errno = 0;
  if (!(synced ? write_file(own.c_str(), table.data(), table.size()) != 0 : write_unsynced(own, table))) {
    *why = errno ? std::strerror(errno) : "it could not be written";
    return 0;
  }
  return 1;
}

} // namespace

std::string kept_file_aside_path(const std::string& path) { return path + ".pending"; }

bool kept_file_own_aside_name(std::string_view name, std::string_view aside_name) {
  return name.size() > aside_name.size() + 1 && name.starts_with(aside_name) && name[aside_name.size()] == '-' &&
         own_suffix(name.substr(aside_name.size() + 1));
}

int kept_file_keep_aside(const std::string& path, const score_sector& table, std::string* why,
                         const score_sector* ours, bool* others, std::string* where) {
  const std::string aside = kept_file_aside_path(path);
  const int handle = lock_aside(aside, aside_lock_seconds);
  const int error = errno;
  const held_aside_lock lock{handle, aside};
  if (others) *others = false;
  if (lock.handle < 0) {
    // Another program's save may hold it for as long as its disk takes:
    // the table goes where no one else writes.
    if (error == EWOULDBLOCK) return keep_own(path, table, true, why, where);
    if (where) *where = aside;
    *why = lock_why(error);
    return 0;
  }
  if (where) *where = aside;
  const kept_file_read now = kept_file_load(aside);
  if (others) *others = now.state == kept_file_state::kept && (!ours || !score_table_holds(*ours, now.table));
  const score_sector kept = now.state == kept_file_state::kept ? score_table_merge(now.table, table) : table;
  errno = 0;
  if (!write_file(aside.c_str(), kept.data(), kept.size())) {
    *why = errno ? std::strerror(errno) : "it could not be written";
    return 0;
  }
  return 1;
}

int kept_file_keep_aside_now(const std::string& path, const score_sector& table, std::string* why,
                             std::string* where) {
  return keep_own(path, table, false, why, where);
}

kept_file_read kept_file_load_aside(const std::string& path) { return load_aside_files(path, true).all; }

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

kept_file_saved kept_file_save(const std::string& path, const score_sector& table, const kept_save_how& how) {
  kept_file_saved out;
  out.table = table;
  if (!score_table_accepted(table)) {
    out.why = "the game would refuse the table";
    return out;
  }
  // Two programs may end games at once: without the lock, each would save
  // what it read before the other saved.
  const held_lock lock{file_lock_within(path.c_str(), how.lock_wait, how.give_up)};
  if (lock.handle < 0) {
    out.locked_out = errno == EWOULDBLOCK;
    out.why = lock_why(errno);
    return out;
  }
  // Under its own lock to its removal: a table another program keeps aside
  // meanwhile goes into a new aside file.
  const std::string aside_path = kept_file_aside_path(path);
  const held_aside_lock aside_lock{file_exists(aside_path.c_str()) ? lock_aside(aside_path, aside_lock_seconds) : -1,
                                   aside_path};
  const aside_files aside = load_aside_files(path, aside_lock.handle >= 0);
  if (aside.all.state == kept_file_state::kept) out.table = score_table_merge(aside.all.table, out.table);
  const kept_file_read now = kept_file_load(path);
  if (now.state == kept_file_state::kept) {
    out.table = score_table_merge(now.table, out.table);
    if (out.table == now.table) {
      out.ok = true;
      take_aside(aside, how.ours, &out);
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
  take_aside(aside, how.ours, &out);
  return out;
}
