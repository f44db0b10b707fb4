#include "host/kept_scores_writer.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

#include "platform/platform.h"

namespace {

constexpr auto beat_every = std::chrono::milliseconds(250);

// One writer's state. A writer the end gave up on keeps it for as long as
// its thread runs: it is never freed then.
struct writer {
  std::string path;
  kept_save_fn save = nullptr;
  std::mutex lock;
  std::condition_variable changed;
  std::optional<score_sector> pending;
  bool busy = false;      // a save runs
  bool stopping = false;  // the thread ends once nothing is pending
  scores_writer_outcome outcome;
  port_thread* thread = nullptr;
};

std::atomic<writer*> current{nullptr};

// Before the writer's lock is taken: a log that is slow to write holds up
// no one else.
void log_failure(const writer* w, const kept_file_saved& saved) {
  if (!saved.ok)
    host_log("High scores: the table could not be kept in %s (%s); it lasts until the program ends, its restarts "
             "and loaded games included",
             w->path.c_str(), saved.why.c_str());
}

// Under the writer's lock.
void record(writer* w, const kept_file_saved& saved) {
  scores_writer_outcome& o = w->outcome;
  o.table = o.saves > 0 ? score_table_merge(o.table, saved.table) : saved.table;
  ++o.saves;
  o.ok = saved.ok;
  o.succeeded = o.succeeded || saved.ok;
  o.why = saved.why;
}

void run(void* arg) {
  auto* w = static_cast<writer*>(arg);
  std::unique_lock<std::mutex> hold(w->lock);
  for (;;) {
    w->changed.wait(hold, [w] { return w->pending || w->stopping; });
    if (!w->pending) break;
    const score_sector table = *w->pending;
    w->pending.reset();
    w->busy = true;
    hold.unlock();
    const kept_file_saved saved = w->save(w->path, table);
    log_failure(w, saved);
    hold.lock();
    w->busy = false;
    record(w, saved);
    w->changed.notify_all();
  }
}

} // namespace

int scores_writer_start(const std::string& path, kept_save_fn save) {
  scores_writer_end(scores_writer_end_seconds, nullptr);
  auto* w = new writer;
  w->path = path;
  w->save = save;
  if (!port_thread_start(run, w, &w->thread)) {
    host_log("High scores: no thread to keep them could be started; they are kept by the game's own thread");
    w->thread = nullptr;
  }
  current = w;
  return w->thread != nullptr;
}

void scores_writer_put(const score_sector& table) {
  writer* w = current;
  if (!w) return;
  if (!w->thread) {
    const kept_file_saved saved = w->save(w->path, table);
    log_failure(w, saved);
    std::lock_guard<std::mutex> hold(w->lock);
    record(w, saved);
    return;
  }
  std::lock_guard<std::mutex> hold(w->lock);
  w->pending = w->pending ? score_table_merge(*w->pending, table) : table;
  w->changed.notify_all();
}

int scores_writer_take(scores_writer_outcome* out) {
  writer* w = current;
  if (!w) return 0;
  std::lock_guard<std::mutex> hold(w->lock);
  if (w->outcome.saves == 0) return 0;
  *out = w->outcome;
  w->outcome = {};
  return 1;
}

int scores_writer_busy() {
  writer* w = current;
  if (!w) return 0;
  std::lock_guard<std::mutex> hold(w->lock);
  return w->pending || w->busy;
}

int scores_writer_end(double seconds, void (*beat)()) {
  writer* w = current.exchange(nullptr);
  if (!w) return 1;
  if (!w->thread) {
    delete w;
    return 1;
  }
  bool done = false;
  {
    std::unique_lock<std::mutex> hold(w->lock);
    w->stopping = true;
    w->changed.notify_all();
    const double until = now_s() + seconds;
    for (;;) {
      done = !w->pending && !w->busy;
      if (done || now_s() >= until) break;
      w->changed.wait_for(hold, beat_every);
      if (beat) {
        hold.unlock();
        beat();
        hold.lock();
      }
    }
  }
  if (!done) {
    host_log("High scores: the last table was not on the disk %.0f s after the end began; it may be lost", seconds);
    port_thread_detach(w->thread);
    return 0;
  }
  port_thread_join(w->thread);
  delete w;
  return 1;
}
