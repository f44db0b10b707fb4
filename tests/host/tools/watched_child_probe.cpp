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
//   burst, burst-segv, reserve, abort-stopped
//                     write their data size in kB ("data N") and "ready",
//                     stop themselves as grow does, then: map 1 GB at once
//                     and abort, or raise SIGSEGV, when it is refused; map
//                     16 MB after 16 MB untouched until one is refused,
//                     then abort with errno cleared; or abort at once
//   sleep             writes "ready" and waits
//   spin              writes "ready" and spins
//   segv, abort       write "ready" and crash so
//   group             starts a grandchild that waits, writes its pid, waits
//   group-setsid      the same, the grandchild in a session of its own
//   first-thread-gone the same as group-setsid, then its first thread
//                     ends and a second one waits, so that the grandchild
//                     is that thread's child
//   left-behind       starts a grandchild in a session of its own that
//                     waits, writes its pid and "ready", stops itself for
//                     the watch, and exits 0 at once when let go on
//   exit-setsid, abort-setsid
//                     start a grandchild in a session of its own that
//                     starts a child of its own and waits, write both
//                     pids on a line, and end by watched_child_exit or
//                     abort()
//   grow-child        writes "ready", stops itself as grow does, then
//                     starts a grandchild that grows as grow does, and waits
//   grow-orphan       the same, the grandchild's parent a child that ends
//                     at once
//   grow-setsid, grow-setpgid
//                     the same as grow-child, the grandchild in a session
//                     or a group of its own
//   spin-child        writes "ready", starts a grandchild that spins, waits
//   spin-setsid       the same, the grandchild in a session of its own
//   spin-unwaited     writes "ready", starts six grandchildren in turn
//                     that spin for 0.4 s of CPU time each and end, with
//                     SIGCHLD ignored (nobody reaps them), and waits
//   spin-once         writes "ready", starts a grandchild that spins for
//                     1.5 s of CPU time and ends, reaps it, writes
//                     "cpu OWN REAPED" (its own CPU seconds and those of
//                     the child it reaped) and exits 0 at once
//   spin-reaped       writes "ready", starts two grandchildren in turn
//                     that spin for 0.7 s of CPU time each and end, reaps
//                     each, and waits
//   hop TOKEN         starts a grandchild that starts a child in a session
//                     of its own and ends, again and again without a
//                     pause, so that the one running has another pid each
//                     time and is often inside fork(); each hop has a
//                     second thread, as a program's runtime may, so that
//                     its first thread's exit hands its child to that
//                     thread for a moment; waits
//   parent MODE       starts itself under a watch as MODE ("group" or
//                     "group-setsid") and waits (the test kills it)
//   helper TOKEN DEPTH
//                     forks a helper (the same command line) that forks
//                     the next, DEPTH of them in a chain, each waiting;
//                     writes "ready", stops itself for the watch as grow
//                     does, and waits
//   ending HOW TOKEN FREE END
//                     starts itself under a watch as "helper TOKEN DEPTH"
//                     (its base line "ready"), lets go of it after FREE
//                     microseconds (negative: never), and ends END
//                     microseconds later: HOW "exit" by port_exit_now,
//                     with a chain of 2, "kill" by SIGKILL, with 1 (the
//                     test may kill it before)
// Each calls watched_child_enter first, as a watched program does.
//   spam              writes a line of 5,000 bytes, then 100 short ones
//   fds               writes the numbers of its open descriptors below 64
//   signals           writes the SigBlk and SigIgn lines of its status as
//                     it was started, and whether it is the subreaper of
//                     its descendants ("subreaper 1"), without calling
//                     watched_child_enter
#include "platform/platform.h"
#include "platform/platform_watched_child.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <ctime>
#include <string>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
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

[[noreturn]] void spin() {
  volatile unsigned long n = 0;
  for (;;) n = n + 1;
}

double cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

void* map(size_t size, int flags = 0) {
  return mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | flags, -1, 0);
}

// Mapped, not allocated: a sanitizer's allocator ends the process where
// malloc would give a null, and a growth the kernel's bound stops first
// must still stand for the watch to see.
[[noreturn]] void grow() {
  constexpr size_t step = size_t(4) << 20;
  for (size_t total = 0; total < (size_t(4) << 30); total += step) {
    void* block = map(step);
    if (block == MAP_FAILED) break;
    std::memset(block, 1, step);
    usleep(5000);
  }
  wait_forever();
}

long data_kb() {
  FILE* f = std::fopen("/proc/self/status", "re");
  if (!f) return -1;
  char line[256];
  long kb = -1;
  while (std::fgets(line, sizeof line, f))
    if (std::sscanf(line, "VmData: %ld kB", &kb) == 1) break;
  std::fclose(f);
  return kb;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "signals") {
    FILE* status = std::fopen("/proc/self/status", "re");
    if (!status) return 1;
    char line[256];
    while (std::fgets(line, sizeof line, status))
      if (std::strncmp(line, "SigBlk:", 7) == 0 || std::strncmp(line, "SigIgn:", 7) == 0) std::fputs(line, stdout);
    std::fclose(status);
    int subreaper = -1;
    prctl(PR_GET_CHILD_SUBREAPER, &subreaper);
    std::printf("subreaper %d\n", subreaper);
    return 0;
  }
  watched_child_enter();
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
    grow();
  }
  if (mode == "burst" || mode == "burst-segv" || mode == "reserve" || mode == "abort-stopped") {
    char line[64];
    std::snprintf(line, sizeof line, "data %ld", data_kb());
    say(line);
    say("ready");
    std::raise(SIGSTOP);
    if (mode == "reserve") {
      while (map(size_t(16) << 20) != MAP_FAILED) {
      }
      errno = 0;
    }
    if (mode == "burst" || mode == "burst-segv") {
      // All at once, faster than any look from outside.
      const bool refused = map(size_t(1) << 30, MAP_POPULATE) == MAP_FAILED;
      if (refused && mode == "burst-segv") std::raise(SIGSEGV);
    }
    std::abort();
  }
  if (mode == "grow-child" || mode == "grow-orphan" || mode == "grow-setsid" || mode == "grow-setpgid") {
    say("ready");
    std::raise(SIGSTOP);
    if (fork() == 0) {
      if (mode == "grow-orphan" && fork() != 0) _exit(0);
      if (mode == "grow-setsid") setsid();
      if (mode == "grow-setpgid") setpgid(0, 0);
      grow();
    }
    wait_forever();
  }
  if (mode == "spin-child" || mode == "spin-setsid") {
    say("ready");
    if (fork() == 0) {
      if (mode == "spin-setsid") setsid();
      spin();
    }
    wait_forever();
  }
  if (mode == "spin-reaped" || mode == "spin-unwaited" || mode == "spin-once") {
    say("ready");
    if (mode == "spin-unwaited") std::signal(SIGCHLD, SIG_IGN);
    const int rounds = mode == "spin-reaped" ? 2 : mode == "spin-unwaited" ? 6 : 1;
    const double each = mode == "spin-reaped" ? 0.7 : mode == "spin-unwaited" ? 0.4 : 1.5;
    for (int i = 0; i < rounds; ++i) {
      const pid_t grandchild = fork();
      if (grandchild == 0) {
        while (cpu_seconds() < each) {
        }
        _exit(0);
      }
      // Ignored, SIGCHLD lets the wait return only once it has ended.
      waitpid(grandchild, nullptr, 0);
    }
    if (mode == "spin-once") {
      // Ended at once, without the exit handlers a sanitized build runs,
      // so that what it says is about all it used.
      rusage own{}, reaped{};
      getrusage(RUSAGE_SELF, &own);
      getrusage(RUSAGE_CHILDREN, &reaped);
      const auto seconds = [](const rusage& u) {
        return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
      };
      say(("cpu " + std::to_string(seconds(own)) + " " + std::to_string(seconds(reaped))).c_str());
      _exit(0);
    }
    wait_forever();
  }
  if (mode == "sleep") {
    say("ready");
    wait_forever();
  }
  if (mode == "spin") {
    say("ready");
    spin();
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
  if (mode == "group" || mode == "group-setsid" || mode == "first-thread-gone" || mode == "left-behind" ||
      mode == "exit-setsid" || mode == "abort-setsid") {
    const bool chain = mode == "exit-setsid" || mode == "abort-setsid";
    int below[2] = {-1, -1};
    if (chain && pipe(below) != 0) return 1;
    const pid_t grandchild = fork();
    if (grandchild == 0) {
      if (mode != "group") setsid();
      if (chain) {
        const pid_t child = fork();
        if (child == 0) wait_forever();
        const int pid = int(child);
        if (write(below[1], &pid, sizeof pid) != sizeof pid) _exit(1);
      }
      wait_forever();
    }
    if (chain) {
      int pid = 0;
      if (read(below[0], &pid, sizeof pid) != sizeof pid) return 1;
      std::printf("%d %d\n", int(grandchild), pid);
    } else {
      std::printf("%d\n", int(grandchild));
    }
    std::fflush(stdout);
    if (mode == "first-thread-gone") {
      pthread_t other;
      pthread_create(&other, nullptr, [](void*) -> void* { wait_forever(); }, nullptr);
      pthread_exit(nullptr);
    }
    if (mode == "left-behind") {
      say("ready");
      std::raise(SIGSTOP);
      _exit(0);
    }
    if (mode == "exit-setsid") watched_child_exit(0);
    if (mode == "abort-setsid") std::abort();
    wait_forever();
  }
  if (mode == "hop") {
    if (fork() == 0)
      for (;;) {
#ifndef __SANITIZE_THREAD__  // there the runtime's own thread is the second
        pthread_t other;
        pthread_create(&other, nullptr, [](void*) -> void* { wait_forever(); }, nullptr);
#endif
        const pid_t next = fork();
        if (next > 0) _exit(0);
        if (next == 0) setsid();
      }
    // Each hop that ends is this subreaper's child by then: reaped here, so
    // that a run leaves no pile of zombies (to an init that may never reap
    // them). With no child left, no hop is left to come.
    for (;;)
      if (wait(nullptr) < 0 && errno == ECHILD) wait_forever();
  }
  if (mode == "parent" && argc > 2) {
    child_budgets budgets;
    budgets.cpu_seconds = 600;
    budgets.stall_seconds = 600;
    if (!watched_child_start({argv[0], argv[2]}, "", budgets)) return 1;
    wait_forever();
  }
  if (mode == "helper" && argc > 3) {
    for (int depth = std::atoi(argv[3]); depth > 0; --depth)
      if (fork() != 0) break;
    if (getpgrp() != getpid()) wait_forever();  // a helper
    say("ready");
    std::raise(SIGSTOP);
    wait_forever();
  }
  if (mode == "ending" && argc > 5) {
    child_budgets budgets;
    budgets.cpu_seconds = 600;
    budgets.stall_seconds = 600;
    budgets.base_line = "ready";
    const bool exits = std::string(argv[2]) == "exit";
    watched_child* child = watched_child_start({argv[0], "helper", argv[3], exits ? "2" : "1"}, "", budgets);
    if (!child) return 1;
    const long free_after = std::atol(argv[4]);
    if (free_after >= 0) {
      usleep(useconds_t(free_after));
      watched_child_free(child);
    }
    usleep(useconds_t(std::max(std::atol(argv[5]), 0L)));
    if (exits) port_exit_now(0);
    std::raise(SIGKILL);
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
