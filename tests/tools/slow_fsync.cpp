// Loaded into the program with LD_PRELOAD by a scripted run, as a slow
// disk: every fsync and fdatasync waits two seconds (SLOW_FSYNC_SECONDS,
// when set) before it is made.
// Each says when it begins and when it is held no more, on standard error
// and at the end of the file SLOW_FSYNC_LOG names (the program's own log,
// so that its lines show what the program did meanwhile):
//   slow disk: fsync of <path> begins
//   slow disk: fsync of <path> held 2.0 s
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

namespace {

constexpr double default_seconds = 2;

double held_seconds() {
  const char* set = getenv("SLOW_FSYNC_SECONDS");
  const double seconds = set && *set ? atof(set) : default_seconds;
  return seconds > 0 ? seconds : default_seconds;
}

// The whole delay, however often a signal cuts the sleep short.
void hold(double seconds) {
  const auto whole = static_cast<time_t>(seconds);
  timespec left{whole, static_cast<long>((seconds - static_cast<double>(whole)) * 1e9)};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

void tell(const char* call, int fd, const char* what) {
  char link[64], path[PATH_MAX];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = readlink(link, path, sizeof path - 1);
  path[n > 0 ? n : 0] = 0;
  char line[PATH_MAX + 100];
  const int size = snprintf(line, sizeof line, "slow disk: %s of %s %s\n", call, n > 0 ? path : "?", what);
  if (size <= 0) return;
  const size_t length = strlen(line);
  (void)!write(2, line, length);
  // One write each, appended: whole lines among the program's own.
  if (const char* log = getenv("SLOW_FSYNC_LOG"); log && *log) {
    const int out = open(log, O_WRONLY | O_APPEND | O_CLOEXEC);
    if (out >= 0) {
      (void)!write(out, line, length);
      close(out);
    }
  }
}

template <typename Call>
int slowly(const char* name, int fd) {
  const int saved = errno;
  tell(name, fd, "begins");
  const double seconds = held_seconds();
  hold(seconds);
  char held[32];
  snprintf(held, sizeof held, "held %.1f s", seconds);
  tell(name, fd, held);
  errno = saved;
  auto real = reinterpret_cast<Call>(dlsym(RTLD_NEXT, name));
  if (!real) {
    errno = ENOSYS;
    return -1;
  }
  return real(fd);
}

}  // namespace

extern "C" int fsync(int fd) { return slowly<int (*)(int)>("fsync", fd); }
extern "C" int fdatasync(int fd) { return slowly<int (*)(int)>("fdatasync", fd); }
