#include "host/kept_scores_writer.h"

#include <atomic>
#include <chrono>
#include <algorithm>
#include <condition_variable>
#include <cstring>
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
  kept_aside_fn aside = nullptr;
  std::mutex lock;
  std::condition_variable changed;
  std::optional<score_sector> pending;
  // Every table put that no successful save has held since.
  std::optional<score_sector> unsaved;
  std::atomic<bool> give_up{false};  // a save waiting for the file's lock stops waiting
  bool busy = false;      // a save runs
  bool stopping = false;  // the thread ends once nothing is pending
  bool finished = false;  // the thread has left its loop
  bool left = false;      // given up on at the end: its thread frees it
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

// Whether every entry of other is one of table's, or ranks below them all.
bool holds(const score_sector& table, const score_sector& other) {
  const score_sector both = score_table_merge(table, other);
  for (u32 line = 0; line < score_lines; ++line) {
    const u32 at = score_line_bytes * line;
    if (std::memcmp(both.data() + at, table.data() + at, score_name_chars) != 0 ||
        score_table_score(both, line) != score_table_score(table, line))
      return false;
  }
  return true;
}

// Under the writer's lock.
void record(writer* w, const kept_file_saved& saved) {
  scores_writer_outcome& o = w->outcome;
  o.table = o.saves > 0 ? score_table_merge(o.table, saved.table) : saved.table;
  ++o.saves;
  o.ok = saved.ok;
  o.succeeded = o.succeeded || saved.ok;
  o.took_aside = o.took_aside || saved.took_aside;
  o.why = saved.why;
  if (saved.ok && w->unsaved && holds(saved.table, *w->unsaved)) w->unsaved.reset();
}

void add_unsaved(writer* w, const score_sector& table) {
  w->unsaved = w->unsaved ? score_table_merge(*w->unsaved, table) : table;
}

// At the end: what no save holds is kept for the next start.
void keep_aside(const writer* w, const score_sector& table, bool done) {
  const char* when = done ? "its last save failed" : "its save was still waiting at the end";
  std::string why;
  if (w->aside(w->path, table, &why)) {
    host_log("High scores: the table could not be saved in %s (%s); it is kept in %s, and the next start puts it there",
             w->path.c_str(), when, kept_file_aside_path(w->path).c_str());
    return;
  }
  host_log("High scores: the table could not be saved in %s (%s), nor kept in %s (%s): it is lost", w->path.c_str(),
           when, kept_file_aside_path(w->path).c_str(), why.c_str());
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
    const kept_file_saved saved = w->save(w->path, table, &w->give_up);
    log_failure(w, saved);
    hold.lock();
    w->busy = false;
    record(w, saved);
    w->changed.notify_all();
  }
  w->finished = true;
  const bool free_it = w->left;
  hold.unlock();
  if (free_it) delete w;
}

} // namespace

int scores_writer_start(const std::string& path, kept_save_fn save, kept_aside_fn aside) {
  scores_writer_end(scores_writer_end_seconds, nullptr);
  auto* w = new writer;
  w->path = path;
  w->save = save;
  w->aside = aside;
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
    {
      std::lock_guard<std::mutex> hold(w->lock);
      add_unsaved(w, table);
    }
    const kept_file_saved saved = w->save(w->path, table, nullptr);
    log_failure(w, saved);
    std::lock_guard<std::mutex> hold(w->lock);
    record(w, saved);
    return;
  }
  std::lock_guard<std::mutex> hold(w->lock);
  add_unsaved(w, table);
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
  bool done = true;
  std::optional<score_sector> unsaved;
  if (w->thread) {
    std::unique_lock<std::mutex> hold(w->lock);
    w->stopping = true;
    w->changed.notify_all();
    const double start = now_s();
    const double until = start + seconds;
    const double lock_until = start + std::min(seconds, scores_writer_lock_seconds);
    for (;;) {
      done = !w->pending && !w->busy;
      const double now = now_s();
      if (done || now >= until) break;
      // A save that has the lock is only waiting for the disk; one that
      // waits for it may wait for a hung program.
      if (now >= lock_until) w->give_up = true;
      w->changed.wait_for(hold, beat_every);
      if (beat) {
        hold.unlock();
        beat();
        hold.lock();
      }
    }
    unsaved = w->unsaved;
  } else {
    unsaved = w->unsaved;
  }
  if (unsaved) keep_aside(w, *unsaved, done);
  if (!done) {
    std::unique_lock<std::mutex> hold(w->lock);
    // Still saving: the thread goes on alone and frees the writer when it
    // is done. One that has finished meanwhile is joined here.
    if (!w->finished) {
      w->left = true;
      port_thread* thread = w->thread;
      hold.unlock();
      port_thread_detach(thread);
      return 0;
    }
  }
  if (w->thread) port_thread_join(w->thread);
  delete w;
  return unsaved ? 0 : 1;
}
