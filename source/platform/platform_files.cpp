// Files and folders: whole-file reading, whole-file writing through a
// temporary file of the writer's own and a rename, the locks that let two
// programs share a file, folder creation and listing, and the program's own
// folder.
#include "platform/platform.h"
#include "platform/platform_staged_file.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

constexpr size_t list_path_size = 1024;
// "<path>.tmp" fits in 700 bytes; a writer's own tag takes a few more.
constexpr size_t written_path_max = 695;
constexpr size_t tmp_path_size = written_path_max + 40;
constexpr int tmp_name_tries = 100;
constexpr size_t app_dir_size = 600;
// A lock is held for one load, change and save: only a hung program holds
// it this long.
constexpr double lock_wait_limit_s = 30;
constexpr double lock_poll_ms = 2;
// As many links as the system itself follows in one path.
constexpr int link_hops_max = 40;
constexpr size_t link_target_size = 4096;

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool ends_with_nocase(const char* name, const char* suffix) {
  size_t n = strlen(name), s = strlen(suffix);
  if (s > n) return false;
  const char* tail = name + (n - s);
  for (size_t i = 0; i < s; i++)
    if (ascii_lower(tail[i]) != ascii_lower(suffix[i])) return false;
  return true;
}

}  // namespace

int port_mkdir(const char* path) {
  if (!path || !*path) return 0;
  if (mkdir(path, 0755) == 0) return 1;
  // A file of that name is in the way: that is no folder.
  return errno == EEXIST && dir_exists(path);
}

void port_list_entries(const char* path, int mode, const char* suffix, port_list_fn callback,
                       void* user) {
  if (!path || !callback) return;
  DIR* dir = opendir(path);
  if (!dir) return;
  while (dirent* ent = readdir(dir)) {
    const char* name = ent->d_name;
    if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0) continue;
    if (suffix && *suffix && !ends_with_nocase(name, suffix)) continue;
    char full[list_path_size];
    int n = snprintf(full, sizeof full, "%s/%s", path, name);
    if (n < 0 || static_cast<size_t>(n) >= sizeof full) continue;
    struct stat st;
    if (stat(full, &st) != 0) continue;
    bool is_dir = S_ISDIR(st.st_mode);
    if (mode == 0 && is_dir) continue;
    if (mode == 1 && !is_dir) continue;
    if (!callback(name, user)) break;
  }
  closedir(dir);
}

void port_list_files(const char* path, const char* suffix, port_list_fn callback, void* user) {
  port_list_entries(path, 0, suffix, callback, user);
}

void port_list_dirs(const char* path, port_list_fn callback, void* user) {
  port_list_entries(path, 1, nullptr, callback, user);
}

int file_exists(const char* path) {
  struct stat st;
  return path && stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

int dir_exists(const char* path) {
  struct stat st;
  return path && stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

int open_regular_file(const char* path, struct stat* st) {
  if (!path || !st) return -1;
  // Opened without waiting: a pipe in the user's folders would otherwise
  // hold the program until something writes to it.
  const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return -1;
  // Only a regular file has a size to check before reading: folders,
  // pipes and devices have no bytes to give here.
  if (fstat(fd, st) != 0 || !S_ISREG(st->st_mode)) {
    close(fd);
    return -1;
  }
  // Reads block again: a network or FUSE file system may otherwise answer
  // a read with EAGAIN, which would pass for a failure.
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

int open_file_within(const char* path, size_t limit, size_t* size) {
  struct stat st;
  const int fd = open_regular_file(path, &st);
  if (fd < 0) return -1;
  const unsigned long long on_disk = static_cast<unsigned long long>(st.st_size);
  if (on_disk > limit) {
    host_log("%s is not read: %llu bytes, more than the %llu a file of its kind can hold", path, on_disk,
             static_cast<unsigned long long>(limit));
    close(fd);
    return -1;
  }
  *size = static_cast<size_t>(on_disk);
  return fd;
}

namespace {

// Reads size bytes of an open file into a new buffer with a 0 byte after
// them; a file that grew meanwhile is read up to that size.
char* read_open(int fd, size_t size, size_t* out_size) {
  char* buf = static_cast<char*>(malloc(size + 1));
  if (!buf) return nullptr;
  size_t got = 0;
  while (got < size) {
    const ssize_t n = read(fd, buf + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      free(buf);
      return nullptr;
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  buf[got] = 0;
  if (out_size) *out_size = got;
  return buf;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A new temporary file of this writer's own: the pid keeps writers of two
// programs apart, the serial number the threads of one, and O_EXCL any
// name a writer of an earlier program with this pid left behind.
int create_temp(const char* path, char* tmp, size_t size) {
  static std::atomic<unsigned> serial{0};
  for (int i = 0; i < tmp_name_tries; ++i) {
    snprintf(tmp, size, "%s.%ld-%u.tmp", path, static_cast<long>(getpid()), serial++);
    const int fd = open(tmp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

// A file system that cannot sync a file at all gives no other way to.
bool sync_unsupported(int error) { return error == EINVAL || error == ENOTSUP || error == ENOSYS; }

// The rename is on the disk once its folder is.
void sync_folder(const char* path) {
  const char* slash = strrchr(path, '/');
  std::string folder = !slash ? "." : slash == path ? "/" : std::string(path, static_cast<size_t>(slash - path));
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0 && (fsync(fd) == 0 || sync_unsupported(errno))) {
    close(fd);
    return;
  }
  host_log("%s was replaced, but may not stay so after a power cut: %s", path, strerror(errno));
  if (fd >= 0) close(fd);
}

void drop_temp(const char* tmp, int fd) {
  unlink(tmp);
  close(fd);
}

// The file a write to path replaces: the one a symbolic link there (or a
// chain of them) points to, also when it does not exist yet. A player who
// links a kept file to one elsewhere keeps that one up to date; the link
// stays. False with errno set when a link cannot be read or the chain does
// not end.
bool follow_links(const char* path, std::string* out) {
  std::string at = path;
  for (int hop = 0; hop < link_hops_max; ++hop) {
    struct stat st;
    if (lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
      *out = at;
      return true;
    }
    char target[link_target_size];
    const ssize_t n = readlink(at.c_str(), target, sizeof target);
    if (n < 0) return false;
    if (static_cast<size_t>(n) >= sizeof target) {
      errno = ENAMETOOLONG;
      return false;
    }
    const std::string to(target, static_cast<size_t>(n));
    const size_t slash = at.rfind('/');
    at = to[0] == '/' || slash == std::string::npos ? to : at.substr(0, slash + 1) + to;
  }
  errno = ELOOP;
  return false;
}

// What a file the program writes may not be: the kind of what is at the
// path (a link there not followed) when it is there and no regular file.
const char* special_kind(const char* path) {
  struct stat st;
  if (lstat(path, &st) != 0 || S_ISREG(st.st_mode)) return nullptr;
  if (S_ISDIR(st.st_mode)) return "a folder";
  if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return "a device";
  if (S_ISFIFO(st.st_mode)) return "a pipe";
  if (S_ISSOCK(st.st_mode)) return "a socket";
  return "a special file";
}

std::string refusal(const char* asked, const std::string& target, const char* kind) {
  return (target == asked ? std::string("it is ") : "its link leads to " + target + ", ") + kind +
         ", not a regular file";
}

int refusal_error(const char* kind) { return strcmp(kind, "a folder") == 0 ? EISDIR : EPERM; }

// A write replaces only a regular file: a device, a folder or a pipe at
// the end of the path's links is left as it is (run as root, a link to a
// device would otherwise replace the device itself). False, logged, with
// errno set, when the file there is one.
bool refused_special(const char* doing, const char* asked, const std::string& target) {
  const char* kind = special_kind(target.c_str());
  if (!kind) return false;
  host_log("Could not %s %s: %s; it is left as it is", doing, asked, refusal(asked, target, kind).c_str());
  errno = refusal_error(kind);
  return true;
}

// The new content, whole and on the disk, in a temporary file beside the
// file the path leads to (through its links), locked. False (logged) on
// failure, nothing left behind.
bool stage(const char* asked, const void* data, size_t len, staged_file* s) {
  if (!asked || (!data && len)) {
    errno = EINVAL;
    return false;
  }
  if (!follow_links(asked, &s->target)) {
    const int error = errno;
    host_log("Could not write %s: its link leads nowhere (%s)", asked, strerror(error));
    errno = error;
    return false;
  }
  if (refused_special("write", asked, s->target)) return false;
  const char* path = s->target.c_str();
  if (strlen(path) > written_path_max) {
    host_log("Could not write %s: the path is too long", path);
    errno = ENAMETOOLONG;
    return false;
  }
  char tmp[tmp_path_size];
  const int fd = create_temp(path, tmp, sizeof tmp);
  if (fd < 0) {
    const int error = errno;
    host_log("Could not create %s: %s", tmp, strerror(error));
    errno = error;
    return false;
  }
  // The lock tells the start-up sweep that this file is being written; a
  // fresh file's lock is free.
  (void)flock(fd, LOCK_EX | LOCK_NB);
  if (!port_write_all(fd, data, len) || (fsync(fd) != 0 && !sync_unsupported(errno))) {
    const int error = errno;
    host_log("Could not write %s: %s", tmp, strerror(error));
    drop_temp(tmp, fd);
    errno = error;
    return false;
  }
  s->fd = fd;
  s->tmp = tmp;
  return true;
}

// Renames without replacing: EEXIST when a file is there. A file system
// that cannot say so in the rename is asked first.
int rename_fresh(const char* from, const char* to) {
  if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return -1;
  struct stat st;
  if (lstat(to, &st) == 0) {
    errno = EEXIST;
    return -1;
  }
  return rename(from, to);
}

// The new file, whole and on the disk, under the path (through its links);
// its descriptor (locked) is returned open. -1 (logged) on failure, nothing
// left behind.
int write_whole(const char* asked, const void* data, size_t len) {
  staged_file s;
  if (!stage_file(asked, data, len, &s)) return -1;
  const int fd = place_staged_file(&s, false);
  if (fd >= 0) sync_file_folder(s.target.c_str());
  return fd;
}

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

}  // namespace

bool port_write_all(int fd, const void* data, size_t len) {
  const char* at = static_cast<const char*>(data);
  while (len > 0) {
    const ssize_t n = write(fd, at, len);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    at += n;
    len -= static_cast<size_t>(n);
  }
  return true;
}

char* read_file(const char* path, size_t* out_size, size_t limit) {
  size_t size = 0;
  const int fd = open_file_within(path, limit, &size);
  if (fd < 0) return nullptr;
  char* buf = read_open(fd, size, out_size);
  close(fd);
  return buf;
}

char* read_file_unheld(const char* path, size_t* out_size, size_t limit) {
  size_t size = 0;
  const int fd = open_file_within(path, limit, &size);
  if (fd < 0) return nullptr;
  // A file system without locks cannot tell: the file counts as left.
  if (flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
    close(fd);
    return nullptr;
  }
  char* buf = read_open(fd, size, out_size);
  struct stat read_st, now_st;
  if (buf && (fstat(fd, &read_st) != 0 || stat(path, &now_st) != 0 || !same_file(read_st, now_st))) {
    free(buf);
    buf = nullptr;
  }
  close(fd);
  return buf;
}

int write_file(const char* path, const void* data, size_t len) {
  const int fd = write_whole(path, data, len);
  if (fd < 0) return 0;
  close(fd);
  return 1;
}

int write_file_held(const char* path, const void* data, size_t len) { return write_whole(path, data, len); }

bool stage_file(const char* path, const void* data, size_t len, staged_file* s) {
  *s = staged_file{};
  return stage(path, data, len, s);
}

int place_staged_file(staged_file* s, bool fresh) {
  if (s->fd < 0) return -1;
  const int fd = std::exchange(s->fd, -1);
  // The file may have become another since it was staged (a fresh one's
  // rename replaces nothing).
  if (!fresh && refused_special("replace", s->target.c_str(), s->target)) {
    const int error = errno;
    drop_temp(s->tmp.c_str(), fd);
    errno = error;
    return -1;
  }
  if ((fresh ? rename_fresh(s->tmp.c_str(), s->target.c_str()) : rename(s->tmp.c_str(), s->target.c_str())) != 0) {
    const int error = errno;
    if (error != EEXIST || !fresh) host_log("Could not replace %s: %s", s->target.c_str(), strerror(error));
    drop_temp(s->tmp.c_str(), fd);
    errno = error;
    return -1;
  }
  return fd;
}

void drop_staged_file(staged_file* s) {
  if (s->fd >= 0) drop_temp(s->tmp.c_str(), std::exchange(s->fd, -1));
}

void sync_file_folder(const char* path) { sync_folder(path); }

bool held_file_is_at(const char* path, int handle) {
  struct stat held, now;
  std::string target;
  return handle >= 0 && path && follow_links(path, &target) && fstat(handle, &held) == 0 &&
         lstat(target.c_str(), &now) == 0 && same_file(held, now);
}

bool rewrite_held_file(int handle, const void* data, size_t len) {
  if (handle < 0) return false;
  const char* at = static_cast<const char*>(data);
  for (size_t done = 0; done < len;) {
    const ssize_t n = pwrite(handle, at + done, len - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return ftruncate(handle, static_cast<off_t>(len)) == 0;
}

void unlink_held_file(const char* path, int handle) {
  std::string target;
  if (held_file_is_at(path, handle) && follow_links(path, &target)) unlink(target.c_str());
}

void remove_held_file(const char* path, int handle) {
  if (handle < 0) return;
  unlink_held_file(path, handle);
  close(handle);
}

size_t write_temp_target_length(const char* name) {
  const size_t n = name ? strlen(name) : 0;
  if (n <= 4 || strcmp(name + n - 4, ".tmp") != 0) return 0;
  const size_t base = n - 4;
  // ".<pid>-<n>" before ".tmp" is a writer's own tag.
  size_t i = base;
  while (i > 0 && is_digit(name[i - 1])) --i;
  if (i == base || i < 2 || name[i - 1] != '-') return base;
  size_t j = i - 1;
  while (j > 0 && is_digit(name[j - 1])) --j;
  if (j == i - 1 || j < 2 || name[j - 1] != '.') return base;
  return j - 1;
}

int write_temp_abandoned(const char* path) {
  if (!path) return 0;
  const int fd = open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return 0;
  struct stat st;
  bool left = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  if (left && flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK) left = false;
  close(fd);
  return left;
}

int create_new_file(const char* path) {
  if (!path) {
    errno = EINVAL;
    return -1;
  }
  const int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return errno == EEXIST ? 0 : -1;
  close(fd);
  return 1;
}

int open_lock_file(const char* path) {
  // Open for writing: NFS takes an exclusive lock on nothing else. Not
  // waiting on a pipe, taking no terminal, and only a regular file: a lock
  // is never written, and nothing else is one.
  const int fd = open(path, O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    errno = EPERM;
    return -1;
  }
  return fd;
}

int open_append_file(const char* path, std::string* why) {
  std::string target;
  if (!path || !follow_links(path, &target)) {
    if (!path) errno = EINVAL;
    if (why) *why = strerror(errno);
    return -1;
  }
  if (const char* kind = special_kind(target.c_str())) {
    if (why) *why = refusal(path, target, kind);
    errno = refusal_error(kind);
    return -1;
  }
  // What was looked at may have become another file since: the one opened
  // is looked at again, and a pipe made meanwhile does not hold the open.
  const int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644);
  if (fd < 0) {
    if (why) *why = strerror(errno);
    return -1;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    if (why) *why = "it is no regular file";
    errno = EPERM;
    return -1;
  }
  // Writes block again, as for any file.
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    const int error = errno;
    close(fd);
    if (why) *why = strerror(error);
    errno = error;
    return -1;
  }
  return fd;
}

int file_lock(const char* path) { return file_lock_within(path, lock_wait_limit_s); }

int file_lock_within(const char* path, double seconds, const std::atomic<bool>* give_up) {
  if (!path || !*path) {
    errno = EINVAL;
    return -1;
  }
  // Beside the file the writes replace: every program that reaches it by
  // a link of its own takes the same lock.
  std::string target;
  if (!follow_links(path, &target)) {
    const int error = errno;
    host_log("Could not lock %s: its link leads nowhere (%s)", path, strerror(error));
    errno = error;
    return -1;
  }
  // A link to a folder, a device or a pipe is never written through: a
  // file written at the path comes in the place of the link (one set
  // aside), and its lock is beside it.
  if (special_kind(target.c_str())) target = path;
  const std::string lock = target + ".lock";
  const int fd = open_lock_file(lock.c_str());
  if (fd < 0) {
    const int error = errno;
    host_log("Could not lock %s: %s", lock.c_str(), strerror(error));
    errno = error;
    return -1;
  }
  const double until = now_s() + seconds;
  int error = EWOULDBLOCK;
  for (;;) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return fd;
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) {
      error = errno;
      host_log("Could not lock %s: %s", lock.c_str(), strerror(error));
      break;
    }
    if (give_up && give_up->load()) break;
    if (now_s() >= until) {
      host_log("Could not lock %s: another program has held it for more than %g s", lock.c_str(), seconds);
      break;
    }
    sleep_ms(lock_poll_ms);
  }
  close(fd);
  errno = error;
  return -1;
}

void file_unlock(int handle) {
  if (handle >= 0) close(handle);
}

int path_join(char* out, size_t size, const char* dir, const char* name) {
  if (!out || size == 0) return 0;
  int n = snprintf(out, size, "%s/%s", dir ? dir : "", name ? name : "");
  if (n < 0 || static_cast<size_t>(n) >= size) {
    out[0] = 0;
    return 0;
  }
  return 1;
}

const char* app_dir() {
  static char folder[app_dir_size];
  static std::mutex lock;
  std::lock_guard<std::mutex> guard(lock);
  if (folder[0]) return folder;
  char target[app_dir_size];
  ssize_t n = readlink("/proc/self/exe", target, sizeof target);
  // A target that fills the buffer may have been cut: better no folder than
  // a wrong one. The next call tries again.
  if (n <= 0 || static_cast<size_t>(n) >= sizeof target) return folder;
  target[n] = 0;
  char* slash = strrchr(target, '/');
  if (!slash) return folder;
  *slash = 0;
  memcpy(folder, target, static_cast<size_t>(slash - target) + 1);
  return folder;
}
