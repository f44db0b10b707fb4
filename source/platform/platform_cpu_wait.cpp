// The process's threads' waits for a CPU, from the kernel's figures.
#include "platform/platform_cpu_wait.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <sched.h>
#include <ctime>
#include <unistd.h>

// The second figure of the thread's schedstat: nanoseconds spent ready to
// run, waiting on a run queue.
double thread_cpu_wait_s(int tid) {
  // Reads the first two numbers of the kernel's schedstat line (nanoseconds on a CPU, then
  // nanoseconds waiting on a run queue) and converts the second to seconds. For example,
  // "5000000000 250000000" gives 0.25. A thread that ended or a line with fewer than two numbers
  // gives -1.
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/task/%d/schedstat", tid);
  FILE* f = std::fopen(path, "r");
  if (!f) return -1;
  unsigned long long on_cpu = 0, waiting = 0;
  const int read = std::fscanf(f, "%llu %llu", &on_cpu, &waiting);
  std::fclose(f);
  return read == 2 ? waiting / 1e9 : -1;
}

// Returns an empty list when the task folder cannot be opened. "." and ".." parse to 0 and are
// skipped, as is any thread whose wait reads negative, such as one that ended between the listing
// and the read.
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

// For each current thread, the earlier wait is the last matching entry of `then`, or 0. The result
// is the largest growth, never below 0. For example, then {(10,1.0)} and now {(10,1.3),(11,0.2)}
// give 0.3.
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

// Same parse as thread_cpu_wait_s, but keeps both figures; *out is written only on success.
bool thread_sched_read(int tid, thread_sched* out) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/task/%d/schedstat", tid);
  FILE* f = std::fopen(path, "r");
  if (!f) return false;
  unsigned long long on_cpu = 0, waiting = 0;
  const int read = std::fscanf(f, "%llu %llu", &on_cpu, &waiting);
  std::fclose(f);
  if (read != 2) return false;
  *out = {on_cpu / 1e9, waiting / 1e9};
  return true;
}

// Unparsable names and threads `read` rejects are left out; an unopenable folder gives an empty
// list.
thread_scheds read_thread_scheds(bool (*read)(int, thread_sched*)) {
  thread_scheds scheds;
  DIR* dir = opendir("/proc/self/task");
  if (!dir) return scheds;
  while (const dirent* entry = readdir(dir)) {
    const int tid = std::atoi(entry->d_name);
    thread_sched s;
    if (tid > 0 && read(tid, &s)) scheds.emplace_back(tid, s);
  }
  closedir(dir);
  return scheds;
}

// Each difference is clamped at 0, so a thread whose figures went down (a reused number) adds
// nothing.
thread_sched sched_growth(const thread_scheds& then, const thread_scheds& now) {
  thread_sched sum;
  for (const auto& [tid, s] : now) {
    thread_sched before;
    for (const auto& [old_tid, old] : then)
      if (old_tid == tid) before = old;
    sum.ran += std::max(s.ran - before.ran, 0.0);
    sum.waited += std::max(s.waited - before.waited, 0.0);
  }
  return sum;
}

// Sums each thread's totals since it started, not growth; threads whose file cannot be opened or
// parsed are skipped.
thread_sched process_sched(int pid) {
  thread_sched sum;
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/task", pid);
  DIR* dir = opendir(path);
  if (!dir) return sum;
  while (const dirent* entry = readdir(dir)) {
    const int tid = std::atoi(entry->d_name);
    if (tid <= 0) continue;
    char stat_path[96];
    std::snprintf(stat_path, sizeof stat_path, "/proc/%d/task/%d/schedstat", pid, tid);
    FILE* f = std::fopen(stat_path, "r");
    if (!f) continue;
    unsigned long long on_cpu = 0, waiting = 0;
    if (std::fscanf(f, "%llu %llu", &on_cpu, &waiting) == 2) {
      sum.ran += on_cpu / 1e9;
      sum.waited += waiting / 1e9;
    }
    std::fclose(f);
  }
  closedir(dir);
  return sum;
}

// For example, ran 0.5, waited 1.5, cores 2 and seconds 1 give could = min(2, 2) = 2 and a share
// of 0.25. The negated test also sends NaN to 1.
double own_share(const thread_sched& grown, double cores, double seconds) {
  const double could = std::min(grown.ran + grown.waited, std::max(cores, 0.0) * seconds);
  if (!(could > 0)) return 1;
  return std::clamp(grown.ran / could, 0.0, 1.0);
}

double own_share_since_look(const thread_sched& now, const thread_sched& at_progress, const thread_sched& at_look,
                            bool ready, double cores, double seconds) {
  // A ready thread with no CPU time since the look has a wait the kernel has not yet counted, so
  // it is taken as wholly not its own.
  if (ready && now.ran <= at_look.ran) return 0;
  const thread_sched grown{std::max(now.ran - at_progress.ran, 0.0), std::max(now.waited - at_progress.waited, 0.0)};
  return own_share(grown, cores, seconds);
}

namespace {

// Threads by number (0: a free place). Lock-free, since a thread notes
// itself as it starts and the frame watch reads the lists at every look.
// A thread that finds no room is left out.
constexpr size_t threads_max = 512;
using thread_list = std::atomic<int>[threads_max];
thread_list own_threads;
thread_list driver_threads;

// Claims the first place holding 0 by compare-and-swap, so two threads never take the same place.
// Duplicates are not checked; false when all 512 places are taken.
bool note(thread_list& list, int tid) {
  for (std::atomic<int>& place : list) {
    int free_place = 0;
    if (place.compare_exchange_strong(free_place, tid)) return true;
  }
  return false;
}

// Non-positive numbers are refused first, so free places (0) never match.
bool listed(const thread_list& list, int tid) {
  if (tid <= 0) return false;
  for (const std::atomic<int>& place : list)
    if (place.load() == tid) return true;
  return false;
}

}  // namespace

void thread_note_own() { note(own_threads, int(gettid())); }

// Clears only the first place holding the caller's number; a thread never noted changes nothing.
void thread_forget_own() {
  const int tid = int(gettid());
  for (std::atomic<int>& place : own_threads) {
    int known = tid;
    if (place.compare_exchange_strong(known, 0)) return;
  }
}

bool thread_is_own(int tid) { return listed(own_threads, tid); }

std::vector<int> process_thread_ids() {
  std::vector<int> ids;
  DIR* dir = opendir("/proc/self/task");
  if (!dir) return ids;
  while (const dirent* entry = readdir(dir)) {
    const int tid = std::atoi(entry->d_name);
    if (tid > 0) ids.push_back(tid);
  }
  closedir(dir);
  return ids;
}

// Notes threads that exist now but not in `before`, are not the program's own and are not already
// noted. `before` must be taken before the context is made.
void thread_note_driver_since(const std::vector<int>& before) {
  for (const int tid : process_thread_ids())
    if (std::find(before.begin(), before.end(), tid) == before.end() && !thread_is_own(tid) && !thread_is_driver(tid))
      note(driver_threads, tid);
}

bool thread_is_driver(int tid) { return listed(driver_threads, tid); }

// Compares only the 9-character prefix, so the trailing number is ignored; null counts as an empty
// name.
bool thread_named_by_driver(const char* name) { return std::strncmp(name ? name : "", "llvmpipe-", 9) == 0; }

bool thread_draws_frame(int tid, int drawing, bool driver, const char* name) {
  return tid == drawing || driver || thread_named_by_driver(name);
}

// The name is read only for threads other than the drawing one. The comm line keeps its newline,
// which the prefix test ignores; an unreadable file leaves the name empty.
thread_scheds frame_thread_scheds(const thread_scheds& all, int drawing) {
  thread_scheds frame;
  for (const auto& [tid, s] : all) {
    char name[32] = "";
    if (tid != drawing) {
      char path[64];
      std::snprintf(path, sizeof path, "/proc/self/task/%d/comm", tid);
      if (FILE* f = std::fopen(path, "r")) {
        if (!std::fgets(name, sizeof name, f)) name[0] = 0;
        std::fclose(f);
      }
    }
    if (thread_draws_frame(tid, drawing, thread_is_driver(tid), name)) frame.emplace_back(tid, s);
  }
  return frame;
}

// For example, 8 CPUs and the line "150000 100000" give 1.5. A line that does not parse as two
// positive numbers leaves the count as it is. The floor of 0.01 keeps later divisions finite.
double usable_cores_of(int cpus, const std::vector<std::string>& quotas) {
  double cores = cpus > 0 ? cpus : 1;
  for (const std::string& line : quotas) {
    double quota = 0, period = 0;
    // "max 100000": no quota.
    if (std::sscanf(line.c_str(), "%lf %lf", &quota, &period) == 2 && quota > 0 && period > 0)
      cores = std::min(cores, quota / period);
  }
  return std::max(cores, 0.01);
}

namespace {

// The "cpu.max" lines of the process's cgroup v2 group and its parents.
std::vector<std::string> cgroup_quotas() {
  // Keeps the last "0::" line, the cgroup v2 path, and strips its newline and trailing slashes. It
  // then cuts the path at its last slash each round. For example, "/a/b" reads /sys/fs/cgroup/a/b,
  // then /sys/fs/cgroup/a, then the root /sys/fs/cgroup, and stops once no slash is left.
  std::vector<std::string> quotas;
  FILE* f = std::fopen("/proc/self/cgroup", "r");
  if (!f) return quotas;
  char line[1024];
  std::string group;
  while (std::fgets(line, sizeof line, f))
    if (std::strncmp(line, "0::", 3) == 0) group = line + 3;
  std::fclose(f);
  while (!group.empty() && (group.back() == '\n' || group.back() == '/')) group.pop_back();
  for (;;) {
    const std::string path = "/sys/fs/cgroup" + group + "/cpu.max";
    if (FILE* q = std::fopen(path.c_str(), "r")) {
      if (std::fgets(line, sizeof line, q)) quotas.emplace_back(line);
      std::fclose(q);
    }
    const size_t slash = group.rfind('/');
    if (slash == std::string::npos) break;
    group.resize(slash);
  }
  return quotas;
}

}  // namespace

// If the affinity call fails, cpus is 0, which usable_cores_of takes as 1.
double usable_cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  const int cpus = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 0;
  return usable_cores_of(cpus, cgroup_quotas());
}

// Cores are capped at 1 because one thread uses at most one CPU. With ran 0.3 over 0.5 seconds, 4
// cores give 0.6; 0.6 cores give could 0.3 and a share of 1.
double cpu_share_of(double ran, double seconds, double cores) {
  const double could = std::min(std::max(cores, 0.0), 1.0) * seconds;
  if (!(could > 0)) return 1;
  return std::clamp(ran / could, 0.0, 1.0);
}

double cpu_share_now(double seconds) {
  const auto read = [](clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return double(t.tv_sec) + t.tv_nsec / 1e9;
  };
  const double start = read(CLOCK_MONOTONIC), ran_before = read(CLOCK_THREAD_CPUTIME_ID);
  double now = start;
  // Busy on purpose: only a thread that wants the CPU all along learns
  // how much of it the machine gives.
  while (now - start < seconds) now = read(CLOCK_MONOTONIC);
  // The cores are read after the busy span, so reading the cgroup files takes no time from the
  // measured interval.
  return cpu_share_of(read(CLOCK_THREAD_CPUTIME_ID) - ran_before, now - start, usable_cores());
}
