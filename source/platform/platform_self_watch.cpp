// The self watch's thread: the process's own size against its size at the
// start, its CPU time, and the working thread's progress.
#include "platform/platform_self_watch.h"
#include "platform/platform.h"
#include "platform/platform_cpu_wait.h"
#include "platform/platform_watched_child.h"

#include <condition_variable>
#include <ctime>
#include <mutex>
#include <pthread.h>
#include <thread>

namespace {

// How long the watch thread waits on its condition between checks; a stop request cuts the wait
// short.
constexpr int poll_ms = 10;

// Shared by self_watch_start, self_watch_stop and the watch thread: `stop` is read and written
// under `lock`, and `thread` stays joinable from a start until the stop that joins it.
struct watch_state {
  std::mutex lock;
  std::condition_variable wake;
  bool stop = false;
  std::thread thread;
} watch;

// The clock's reading in seconds; for example {2, 500000000} gives 2.5, and a failed read gives 0.
double cpu_of(clockid_t clock) {
  timespec t{};
  if (clock_gettime(clock, &t) != 0) return 0;
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

void ended(const self_watch_setup& setup, const char* reason) {
  host_log_urgent("%s: %s; %s", setup.what.c_str(), reason, setup.then.c_str());
  if (setup.end)
    setup.end(1);
  else
    port_exit_now(1);
}

// The setup arrives by value, so the thread keeps its own copy after the caller's is gone.
void run(self_watch_setup setup, clockid_t worker, double base_mb, double base_cpu) {
  const own_thread_scope own;
  double progress_at = now_s(), progress_cpu = cpu_of(worker);
  std::unique_lock<std::mutex> guard(watch.lock);
  // wait_for returns true only once `stop` is set, which ends the loop; on a timeout it returns
  // false and the checks below run.
  while (!watch.wake.wait_for(guard, std::chrono::milliseconds(poll_ms), [] { return watch.stop; })) {
    const double size = process_memory_mb(0);
    const double cpu = cpu_of(CLOCK_PROCESS_CPUTIME_ID) - base_cpu;
    const double now = now_s();
    // Only a rise of at least child_stall_progress moves the progress mark, so small gains in CPU
    // time do not reset the stall clock.
    if (const double work = cpu_of(worker); work >= progress_cpu + child_stall_progress) {
      progress_cpu = work;
      progress_at = now;
    }
    char reason[200];
    // Size is checked before CPU time, and CPU time before the stall, so only the first budget
    // exceeded is named.
    if (size > base_mb + setup.growth_mb) {
      snprintf(reason, sizeof reason, "more than %.0f MB above the program's size before it (%.0f MB, now %.0f MB)",
               setup.growth_mb, base_mb, size);
    } else if (cpu > setup.cpu_seconds) {
      snprintf(reason, sizeof reason, "more than %.0f s of CPU time", setup.cpu_seconds);
    } else if (now - progress_at > setup.stall_seconds) {
      snprintf(reason, sizeof reason, "no progress for %.0f s", setup.stall_seconds);
    } else {
      continue;
    }
    // The lock is released before the end runs, so another thread's self_watch_stop can take it
    // meanwhile.
    guard.unlock();
    ended(setup, reason);
    return;
  }
}

}  // namespace

int self_watch_start(const self_watch_setup& setup) {
  // A previous thread is joined first; assigning to a std::thread that is still joinable would
  // call std::terminate.
  self_watch_stop();
  watch.stop = false;
  clockid_t worker{};
  // If the calling thread's own clock is unavailable, the whole process's CPU time stands in for
  // its progress.
  if (pthread_getcpuclockid(pthread_self(), &worker) != 0) worker = CLOCK_PROCESS_CPUTIME_ID;
  try {
    watch.thread = std::thread(run, setup, worker, process_memory_mb(0), cpu_of(CLOCK_PROCESS_CPUTIME_ID));
  } catch (const std::system_error&) {
    host_log("%s: the watch over it could not start", setup.what.c_str());
    return 0;
  }
  return 1;
}

void self_watch_stop() {
  if (!watch.thread.joinable()) return;
  {
    std::lock_guard<std::mutex> guard(watch.lock);
    watch.stop = true;
  }
  watch.wake.notify_all();
  watch.thread.join();
}

int self_watch_running() { return watch.thread.joinable() ? 1 : 0; }
