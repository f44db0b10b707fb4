// Loaded into the program with LD_PRELOAD by a scripted run, as a slow
// disk: every fsync and fdatasync waits two seconds before it is made.
// Each says on standard error which file it held and for how long, so that
// the script sees that the disk was slow where it meant it to be:
//   slow disk: fsync of <path> held 2.0 s
#include <dlfcn.h>
#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

namespace {

constexpr time_t held_seconds = 2;

// The whole delay, however often a signal cuts the sleep short.
void hold() {
  timespec left{held_seconds, 0};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

void tell(const char* call, int fd) {
  char link[64], path[PATH_MAX];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = readlink(link, path, sizeof path - 1);
  path[n > 0 ? n : 0] = 0;
  char line[PATH_MAX + 100];
  const int size = snprintf(line, sizeof line, "slow disk: %s of %s held %lld.0 s\n", call, n > 0 ? path : "?",
                            static_cast<long long>(held_seconds));
  if (size > 0) (void)!write(2, line, strlen(line));
}

template <typename Call>
int slowly(const char* name, int fd) {
  const int saved = errno;
  hold();
  tell(name, fd);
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
