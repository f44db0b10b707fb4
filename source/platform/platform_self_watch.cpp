// The self watch's thread: the process's own size against its size at the
// start, and the clock.
#include "platform/platform_self_watch.h"
#include "platform/platform.h"
#include "platform/platform_watched_child.h"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

constexpr int poll_ms = 10;

struct watch_state {
  std::mutex lock;
  std::condition_variable wake;
  bool stop = false;
  std::thread thread;
} watch;

void ended(const self_watch_setup& setup, const char* reason) {
  host_log_urgent("%s: %s; %s", setup.what.c_str(), reason, setup.then.c_str());
  if (setup.end)
    setup.end(1);
  else
    port_exit_now(1);
}

void run(self_watch_setup setup, double start, double base_mb) {
  std::unique_lock<std::mutex> guard(watch.lock);
  while (!watch.wake.wait_for(guard, std::chrono::milliseconds(poll_ms), [] { return watch.stop; })) {
    const double size = process_memory_mb(0);
    char reason[200];
    if (size > base_mb + setup.growth_mb) {
      snprintf(reason, sizeof reason, "more than %.0f MB above the program's size before it (%.0f MB, now %.0f MB)",
               setup.growth_mb, base_mb, size);
    } else if (now_s() - start > setup.seconds) {
      snprintf(reason, sizeof reason, "more than %.0f s", setup.seconds);
    } else {
      continue;
    }
    guard.unlock();
    ended(setup, reason);
    return;
  }
}

}  // namespace

int self_watch_start(const self_watch_setup& setup) {
  self_watch_stop();
  watch.stop = false;
  try {
    watch.thread = std::thread(run, setup, now_s(), process_memory_mb(0));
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
