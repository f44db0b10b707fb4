// The process's threads' waits for a CPU, from the kernel's figures.
#include "platform/platform_cpu_wait.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>

// The second figure of the thread's schedstat: nanoseconds spent ready to
// run, waiting on a run queue.
double thread_cpu_wait_s(int tid) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/task/%d/schedstat", tid);
  FILE* f = std::fopen(path, "r");
  if (!f) return -1;
  unsigned long long on_cpu = 0, waiting = 0;
  const int read = std::fscanf(f, "%llu %llu", &on_cpu, &waiting);
  std::fclose(f);
  return read == 2 ? waiting / 1e9 : -1;
}

thread_waits read_thread_waits(double (*cpu_wait)(int)) {
  thread_waits waits;
  DIR* dir = opendir("/proc/self/task");
  if (!dir) return waits;
  while (const dirent* entry = readdir(dir)) {
    const int tid = std::atoi(entry->d_name);
    if (tid <= 0) continue;
    if (const double wait = cpu_wait(tid); wait >= 0) waits.emplace_back(tid, wait);
  }
  closedir(dir);
  return waits;
}

double most_waited(const thread_waits& then, const thread_waits& now) {
  double most = 0;
  for (const auto& [tid, wait] : now) {
    double before = 0;
    for (const auto& [old_tid, old_wait] : then)
      if (old_tid == tid) before = old_wait;
    most = std::max(most, wait - before);
  }
  return most;
}
