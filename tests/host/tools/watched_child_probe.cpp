// A child for the watched-child tests, doing one thing the watch must
// handle, named by its first argument:
//   say CODE LINE...  writes the lines and exits with CODE
//   read              writes "got N BYTES" for its standard input, the
//                     bytes' sum as the second number
//   grow              writes "ready" and stops itself for the watch to read
//                     its size, then takes 4 MB more every 5 ms, up to 4 GB
//   grow-unstopped    the same without the stop
//   grow-measured     the same as grow, its size in kB written before "ready"
//                     ("size N")
//   sleep             writes "ready" and waits
//   segv, abort       write "ready" and crash so
//   group             starts a grandchild that waits, writes its pid, waits
//   parent            starts itself under a watch as "sleep" and waits
//                     (the test kills it)
//   spam              writes a line of 5,000 bytes, then 100 short ones
//   fds               writes the numbers of its open descriptors below 64
#include "platform/platform.h"
#include "platform/platform_watched_child.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

void say(const char* line) {
  std::printf("%s\n", line);
  std::fflush(stdout);
}

[[noreturn]] void wait_forever() {
  for (;;) pause();
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "say" && argc > 2) {
    for (int i = 3; i < argc; ++i) say(argv[i]);
    return std::atoi(argv[2]);
  }
  if (mode == "read") {
    size_t count = 0;
    unsigned long sum = 0;
    unsigned char buffer[4096];
    for (ssize_t n; (n = read(STDIN_FILENO, buffer, sizeof buffer)) > 0;)
      for (ssize_t i = 0; i < n; ++i, ++count) sum += buffer[i];
    std::printf("got %zu %lu\n", count, sum);
    return 0;
  }
  if (mode == "grow" || mode == "grow-unstopped" || mode == "grow-measured") {
    if (mode == "grow-measured") {
      char line[64];
      std::snprintf(line, sizeof line, "size %.0f", process_memory_mb(0) * 1024);
      say(line);
    }
    say("ready");
    if (mode != "grow-unstopped") std::raise(SIGSTOP);
    constexpr size_t step = size_t(4) << 20;
    for (size_t total = 0; total < (size_t(4) << 30); total += step) {
      char* block = static_cast<char*>(std::malloc(step));
      if (!block) break;
      std::memset(block, 1, step);
      usleep(5000);
    }
    wait_forever();
  }
  if (mode == "sleep") {
    say("ready");
    wait_forever();
  }
  // The signals' own ends, not a sanitizer's report of them.
  if (mode == "segv") {
    say("ready");
    std::signal(SIGSEGV, SIG_DFL);
    std::raise(SIGSEGV);
  }
  if (mode == "abort") {
    say("ready");
    std::signal(SIGABRT, SIG_DFL);
    std::abort();
  }
  if (mode == "group") {
    const pid_t grandchild = fork();
    if (grandchild == 0) wait_forever();
    std::printf("%d\n", int(grandchild));
    std::fflush(stdout);
    wait_forever();
  }
  if (mode == "parent") {
    child_budgets budgets;
    budgets.seconds = 600;
    if (!watched_child_start({argv[0], "sleep"}, "", budgets)) return 1;
    wait_forever();
  }
  if (mode == "fds") {
    std::string open;
    for (int fd = 0; fd < 64; ++fd)
      if (fcntl(fd, F_GETFD) != -1) open += (open.empty() ? "" : " ") + std::to_string(fd);
    say(open.c_str());
    return 0;
  }
  if (mode == "spam") {
    std::printf("%s\n", std::string(5000, 'x').c_str());
    for (int i = 0; i < 100; ++i) std::printf("line %d\n", i);
    return 0;
  }
  return 2;
}
