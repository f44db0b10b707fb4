// The log: every line to standard error with a "[bkm] " prefix and, bare,
// to error.log in the user folder. error.log is appended to, never cut; it
// is opened on the first line and stays open.
#include "platform/platform.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <string>
#include <unistd.h>
#include <utility>

namespace {

constexpr size_t line_size = 1024;
constexpr size_t log_path_size = 600;

std::mutex log_lock;  // guards log_file and keeps lines whole
FILE* log_file;
bool refusal_told;  // that error.log is no regular file, since the log was last closed
std::atomic<void (*)(const char*)> diverted{nullptr};

// The user folder: BKM_USER_DIR when set and not empty, else the program's
// folder. No file is opened while neither is known, or when the path would
// not fit; the line still reaches standard error and the next line tries
// again.
bool log_path(char (&path)[log_path_size]) {
  const char* dir = getenv("BKM_USER_DIR");
  if (!dir || !*dir) dir = app_dir();
  if (!*dir) return false;
  int n = snprintf(path, sizeof path, "%s/error.log", dir);
  return n >= 0 && static_cast<size_t>(n) < sizeof path;
}

FILE* open_log_locked() {
  if (log_file) return log_file;
  char path[log_path_size];
  if (!log_path(path)) return nullptr;
  std::string why;
  const int fd = open_append_file(path, &why);
  if (fd < 0) {
    // Said once, on standard error: the log is what cannot take it.
    if ((errno == EPERM || errno == EISDIR) && !std::exchange(refusal_told, true))
      fprintf(stderr, "[bkm] The log is not kept in %s: %s; it is left as it is\n", path, why.c_str());
    return nullptr;
  }
  log_file = fdopen(fd, "a");
  if (!log_file) close(fd);
  return log_file;
}

// The whole text, going on after a short write.
void write_whole(int fd, const char* text, size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, text, size);
    if (n <= 0) return;
    text += n;
    size -= static_cast<size_t>(n);
  }
}

void write_line(bool to_stderr, const char* fmt, va_list ap) {
  char line[line_size];
  int n = vsnprintf(line, sizeof line, fmt, ap);
  if (n < 0) line[0] = 0;
  std::lock_guard<std::mutex> guard(log_lock);
  if (void (*fn)(const char*) = diverted.load()) {
    fn(line);
    return;
  }
  if (to_stderr) {
    fprintf(stderr, "[bkm] %s\n", line);
    fflush(stderr);
  }
  if (FILE* f = open_log_locked()) {
    fprintf(f, "%s\n", line);
    fflush(f);
  }
}

}  // namespace

void host_log(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  write_line(true, fmt, ap);
  va_end(ap);
}

void host_log_file(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  write_line(false, fmt, ap);
  va_end(ap);
}

void host_log_urgent(const char* fmt, ...) {
  char line[line_size + 8];
  std::memcpy(line, "[bkm] ", 6);
  va_list ap;
  va_start(ap, fmt);
  int n = vsnprintf(line + 6, line_size, fmt, ap);
  va_end(ap);
  const size_t size = 6 + (n < 0 ? 0 : std::min(static_cast<size_t>(n), line_size - 1));
  line[size] = 0;
  if (void (*fn)(const char*) = diverted.load()) {
    // Only when the log is free: this caller must never wait for it.
    if (log_lock.try_lock()) {
      fn(line + 6);
      log_lock.unlock();
    }
    return;
  }
  line[size] = '\n';
  pollfd err{STDERR_FILENO, POLLOUT, 0};
  if (poll(&err, 1, 0) == 1 && (err.revents & POLLOUT)) write_whole(STDERR_FILENO, line, size + 1);
  // A line of its own, appended in one write as the log's lines are, so
  // the two never mix.
  char path[log_path_size];
  if (!log_path(path)) return;
  const int fd = open_append_file(path, nullptr);
  if (fd < 0) return;
  write_whole(fd, line + 6, size - 6 + 1);
  close(fd);
}

void port_alert(const char* title, const char* message) {
  fprintf(stderr, "[%s] %s\n", title ? title : "", message ? message : "");
  fflush(stderr);
}

void port_log_divert(void (*fn)(const char* line)) {
  std::lock_guard<std::mutex> guard(log_lock);
  diverted.store(fn);
}

void port_log_close() {
  std::lock_guard<std::mutex> guard(log_lock);
  if (log_file) fclose(log_file);
  log_file = nullptr;
  refusal_told = false;
}
