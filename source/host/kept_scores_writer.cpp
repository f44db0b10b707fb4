#include "host/kept_scores_writer.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>

#include "platform/platform.h"

namespace {

constexpr auto beat_every = std::chrono::milliseconds(250);
// The last words wait no longer for the copy of what is unkept.
constexpr int last_words_tries = 100;

// One writer's state. A writer the end gave up on keeps it for as long as
// its thread runs: it is never freed then.
struct writer {
  std::string path;
  kept_save_fn save = nullptr;
  kept_aside_fn aside = nullptr;
  kept_aside_now_fn aside_now = nullptr;
  std::mutex lock;
  std::condition_variable changed;
  std::optional<score_sector> pending;
  // Every table put that no successful save has held since.
  std::optional<score_sector> unsaved;
  // What this writer kept in the aside file, merged, until a save takes
  // the aside file in.
  std::optional<score_sector> ours;
  // The aside file held another run's table when this writer added to it:
  // the save that takes it in takes that table back.
  bool others_aside = false;
  bool aside_told = false;  // the aside file's line was logged since the last save that succeeded
  std::atomic<bool> give_up{false};  // a save waiting for the file's lock stops waiting
  bool busy = false;      // a save runs
  bool stopping = false;  // the thread ends once nothing is pending
  bool finished = false;  // the thread has left its loop
  bool left = false;      // given up on at the end: its thread frees it
  scores_writer_outcome outcome;
  port_thread* thread = nullptr;
};

std::atomic<writer*> current{nullptr};

// What the last words keep: a copy of the writer's own, which they may
// read while the writer ends or after it was freed.
struct unkept_copy {
  std::mutex lock;
  std::string path;
  kept_aside_now_fn aside_now = nullptr;
  std::optional<score_sector> table;  // unsaved and not in the aside file; empty: nothing
};
unkept_copy unkept;

// Whether what was put and not saved is in the aside file (or nothing is).
bool kept_aside(const writer* w) { return !w->unsaved || (w->ours && score_table_holds(*w->ours, *w->unsaved)); }

// Under the writer's lock, whenever unsaved or ours changes.
void copy_unkept(const writer* w) {
  std::lock_guard<std::mutex> hold(unkept.lock);
  unkept.path = w->path;
  unkept.aside_now = w->aside_now;
  if (kept_aside(w))
    unkept.table.reset();
  else
    unkept.table = w->unsaved;
}

// Before the writer's lock is taken: a log that is slow to write holds up
// no one else. A table in the aside file was told of there.
void log_failure(const writer* w, const kept_file_saved& saved, bool aside) {
  if (!saved.ok && !aside)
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
  o.took_aside = o.took_aside || (saved.took_aside && (saved.took_others || w->others_aside));
  o.why = saved.why;
  if (saved.took_aside) {
    w->ours.reset();
    w->others_aside = false;
  }
  if (saved.ok) w->aside_told = false;
  if (saved.ok && w->unsaved && score_table_holds(saved.table, *w->unsaved)) w->unsaved.reset();
  copy_unkept(w);
}

void add_unsaved(writer* w, const score_sector& table) {
  w->unsaved = w->unsaved ? score_table_merge(*w->unsaved, table) : table;
  copy_unkept(w);
}

// Another program holds the file's lock: what is unsaved goes to the aside
// file before the save waits, so that no end loses it. Unlocked; true when
// it is there.
bool keep_aside_first(writer* w, std::unique_lock<std::mutex>& hold) {
  hold.lock();
  const std::optional<score_sector> table = w->unsaved;
  const std::optional<score_sector> ours = w->ours;
  const bool told = w->aside_told;
  hold.unlock();
  if (!table) return true;
  std::string why, where;
  bool others = false;
  const bool kept = w->aside(w->path, *table, &why, ours ? &*ours : nullptr, &others, &where) != 0;
  if (kept && !told)
    host_log("High scores: another program holds the lock of %s: the table is kept in %s meanwhile, and the next "
             "save or start puts it there",
             w->path.c_str(), where.c_str());
  if (!kept)
    host_log("High scores: another program holds the lock of %s, and the table cannot be kept in %s (%s)",
             w->path.c_str(), where.c_str(), why.c_str());
  hold.lock();
  if (kept) {
    w->ours = w->ours ? score_table_merge(*w->ours, *table) : *table;
    w->others_aside = w->others_aside || others;
    w->aside_told = true;
    copy_unkept(w);
  }
  const bool all = kept_aside(w);
  hold.unlock();
  return all;
}

// One table to the file: the lock tried at once, and when another program
// holds it, the table kept aside before the wait. Unlocked.
kept_file_saved save_table(writer* w, const score_sector& table, std::unique_lock<std::mutex>& hold, bool* aside) {
  static const std::atomic<bool> at_once{true};
  hold.lock();
  std::optional<score_sector> ours = w->ours;
  hold.unlock();
  kept_file_saved saved = w->save(w->path, table, {&at_once, 0, ours ? &*ours : nullptr});
  *aside = false;
  if (!saved.locked_out) return saved;
  *aside = keep_aside_first(w, hold);
  hold.lock();
  ours = w->ours;
  hold.unlock();
  saved = w->save(w->path, table, {&w->give_up, scores_writer_wait_seconds, ours ? &*ours : nullptr});
  return saved;
}

// At the end: what no save holds is kept for the next start.
void keep_aside(writer* w, const score_sector& table, bool done) {
  const char* when = done ? "its last save failed" : "its save was still waiting at the end";
  std::string why, where;
  if (w->aside(w->path, table, &why, nullptr, nullptr, &where)) {
    {
      std::lock_guard<std::mutex> hold(w->lock);
      w->ours = w->ours ? score_table_merge(*w->ours, table) : table;
      copy_unkept(w);
    }
    host_log("High scores: the table could not be saved in %s (%s); it is kept in %s, and the next start puts it there",
             w->path.c_str(), when, where.c_str());
    return;
  }
  host_log("High scores: the table could not be saved in %s (%s), nor kept in %s (%s): it is lost", w->path.c_str(),
           when, where.c_str(), why.c_str());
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
    bool aside = false;
    const kept_file_saved saved = save_table(w, table, hold, &aside);
    log_failure(w, saved, aside);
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

int scores_writer_start(const std::string& path, kept_save_fn save, kept_aside_fn aside, kept_aside_now_fn aside_now) {
  scores_writer_end(scores_writer_end_seconds, nullptr);
  auto* w = new writer;
  w->path = path;
  w->save = save;
  w->aside = aside;
  w->aside_now = aside_now;
  copy_unkept(w);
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
  std::unique_lock<std::mutex> hold(w->lock);
  add_unsaved(w, table);
  if (!w->thread) {
    hold.unlock();
    bool aside = false;
    const kept_file_saved saved = save_table(w, table, hold, &aside);
    log_failure(w, saved, aside);
    hold.lock();
    record(w, saved);
    return;
  }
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
  bool aside = false;
  {
    std::unique_lock<std::mutex> hold(w->lock);
    if (w->thread) {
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
        // waits for it may wait for a hung program. Either way, what it
        // holds in the aside file already needs no more waiting.
        if (now >= lock_until) {
          // Told first, it has a beat to come back.
          if (w->give_up && kept_aside(w)) break;
          w->give_up = true;
        }
        w->changed.wait_for(hold, beat_every);
        if (beat) {
          hold.unlock();
          beat();
          hold.lock();
        }
      }
    }
    unsaved = w->unsaved;
    aside = kept_aside(w);
  }
  if (unsaved && !aside) keep_aside(w, *unsaved, done);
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

int scores_writer_last_words() {
  // The copy is locked for moments only; a thread stopped in one of them
  // (or by a crowded machine) is not waited for long.
  std::unique_lock<std::mutex> hold(unkept.lock, std::try_to_lock);
  for (int i = 0; !hold.owns_lock() && i < last_words_tries; ++i) {
    sleep_ms(1);
    hold.try_lock();
  }
  if (!hold.owns_lock()) return 0;
  if (!unkept.table || !unkept.aside_now) return 1;
  const score_sector table = *unkept.table;
  const std::string path = unkept.path;
  const kept_aside_now_fn aside_now = unkept.aside_now;
  hold.unlock();
  std::string why, where;
  // Written first, logged after: a log stuck behind another thread holds
  // up nothing that matters.
  const bool kept = aside_now(path, table, &why, &where) != 0;
  if (!kept) {
    host_log("High scores: the program ends before its table is saved in %s, and it cannot be kept in %s (%s): it "
             "is lost",
             path.c_str(), where.c_str(), why.c_str());
    return 0;
  }
  hold.lock();
  if (unkept.table && score_table_holds(table, *unkept.table)) unkept.table.reset();
  hold.unlock();
  host_log("High scores: the program ends before its table is saved in %s: it is kept in %s, and the next start "
           "puts it there",
           path.c_str(), where.c_str());
  return 1;
}
