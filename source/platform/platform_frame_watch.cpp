// The frame watch's thread and stamps, and the judgement of slow frames.
#include "platform/platform_frame_watch.h"

#include "platform/platform_end_watch.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <utility>

namespace {

// The frame being drawn (0: none), numbered by the main thread.
std::atomic<unsigned> drawing{0};
// What that frame may take beyond the bounds; set before its number.
std::atomic<double> drawing_more{0};
// The thread that draws it; set before its number, or by that thread.
std::atomic<int> drawing_tid{0};
unsigned numbered = 0;         // main thread
double began_at = 0;           // main thread
std::atomic<double (*)()> clock_fn{now_s};

// The times of the frame being drawn at the watch's last look, for the
// last words: an end may come while a mark is still on its way to a slow
// disk.
std::mutex latest_lock;
struct {
  bool drawing = false;
  double own = 0, clock = 0;
} latest;

void set_latest(bool drawing, double own, double clock) {
  std::lock_guard<std::mutex> guard(latest_lock);
  latest = {drawing, own, clock};
}

struct watch_state {
  std::mutex lock;
  std::condition_variable wake;
  bool stop = false;
  std::thread thread;
} watch;

// The figures of the watch's own thread in a reading; zeros when absent.
thread_sched own_figures(const thread_scheds& scheds, int tid) {
  for (const auto& [t, s] : scheds)
    if (t == tid) return s;
  return {};
}

// The marking and unmarking calls run on a thread of their own: a mark
// written to a slow disk (a temporary file, a rename, their syncs) must
// not keep the watch from its looks, whose gaps would then count on
// neither of its clocks. The hand-over is one slot, the latest of what the
// watch wants: a mark with a look's times, or the frame's mark taken away.
// A newer want replaces one not yet taken, and the writer checks the slot
// before its rename (frame_watch_place): a mark of a frame that has ended
// since, or of a watch that ends, is not put in place. Shared with its
// thread, which may be left behind in a call that sticks.
struct hand_over {
  enum class want { nothing, mark, unmark };
  frame_watch_setup setup;
  std::mutex lock;
  std::condition_variable wake;
  want slot = want::nothing;
  double own = 0, clock = 0;  // of a mark in the slot
  bool closing = false;       // nothing more is taken once the slot is empty
  bool sealed = false;        // nothing more is put in place
  bool busy = false;          // in a call
  bool placing = false;       // in a call's rename
  std::thread thread;

  void run() {
    const own_thread_scope own_thread;
    std::unique_lock<std::mutex> guard(lock);
    for (;;) {
      wake.wait(guard, [this] { return slot != want::nothing || closing; });
      if (slot == want::nothing) break;
      const want w = std::exchange(slot, want::nothing);
      const double o = own, c = clock;
      busy = true;
      guard.unlock();
      if (w == want::unmark && setup.unmarking) setup.unmarking();
      if (w == want::mark && setup.marking) setup.marking(o, c);
      guard.lock();
      busy = false;
      wake.notify_all();
    }
  }
  void post(want w, double o = 0, double c = 0) {
    std::lock_guard<std::mutex> guard(lock);
    slot = w;
    own = o;
    clock = c;
    wake.notify_all();
  }
  // Takes nothing more: what waits is done first, or with `drop` dropped,
  // and then nothing is put in place either.
  void close(bool drop) {
    std::lock_guard<std::mutex> guard(lock);
    if (drop) {
      slot = want::nothing;
      sealed = true;
    }
    closing = true;
    wake.notify_all();
  }
  // Waits for a call under way, at most `seconds` of the clock: false when
  // it has not ended by then.
  bool idle_within(double seconds) {
    std::unique_lock<std::mutex> guard(lock);
    return wake.wait_for(guard, std::chrono::duration<double>(seconds), [this] { return !busy; });
  }
  // Waits for its thread to finish what it has (closed, it then leaves its
  // loop), at most `seconds` of the clock. A thread stuck in a call (a disk
  // that no longer answers) is left behind: it does nothing after its call,
  // as the program may be ending.
  void finish(double seconds) {
    {
      std::unique_lock<std::mutex> guard(lock);
      const auto finished = [this] { return closing && slot == want::nothing && !busy; };
      if (!wake.wait_for(guard, std::chrono::duration<double>(seconds), finished)) {
        slot = want::nothing;
        sealed = closing = true;
        thread.detach();
        guard.unlock();
        host_log("The watch over the drawing has left its mark's writing behind: it has not ended in %g s", seconds);
        return;
      }
    }
    thread.join();
  }
};

// The hand-over of the running watch, for the last words; and the one
// whose marking call runs on this thread, for its rename.
std::mutex current_lock;
std::shared_ptr<hand_over> current;
thread_local hand_over* calling_here = nullptr;

void run(frame_watch_setup setup) {
  const own_thread_scope own_thread;
  const int self = static_cast<int>(gettid());
  const double cap = frame_watch_cap_times * setup.bound;
  const auto tell = std::make_shared<hand_over>();
  tell->setup = setup;
  try {
    // The thread holds the hand-over too: left behind, it outlives this
    // function.
    tell->thread = std::thread([tell] {
      calling_here = tell.get();
      tell->run();
    });
  } catch (const std::system_error&) {
    host_log("The watch over the drawing could not start its marking: a frame's mark is not written");
  }
  const bool telling = tell->thread.joinable();
  if (telling) {
    std::lock_guard<std::mutex> guard(current_lock);
    current = tell;
  }
  const auto finish_telling = [&] {
    if (!telling) return;
    tell->finish(setup.tell_wait);
    std::lock_guard<std::mutex> guard(current_lock);
    if (current == tell) current.reset();
  };
  frame_watch_tally tally;
  // The threads' figures at the frame's first look, where its share counts
  // from: the kernel adds a wait when the thread gets a CPU, so a gap
  // alone may hold a wait of many gaps, or none of one still going on;
  // over the whole frame they even out.
  thread_scheds at_first_look;
  thread_sched watch_then;  // this thread's, at the last look
  double cores = -1;
  bool marked = false;
  std::unique_lock<std::mutex> guard(watch.lock);
  while (!watch.wake.wait_for(guard, std::chrono::milliseconds(setup.poll_ms), [] { return watch.stop; })) {
    const unsigned frame = drawing.load();
    const double more = drawing_more.load();
    const int drawer = drawing_tid.load();
    const double now = setup.clock();
    if (marked && frame != tally.frame) {
      marked = false;
      tell->post(hand_over::want::unmark);
    }
    // Read only while a frame is drawn; the first look at a frame counts
    // nothing, and its reading is where the rest count from.
    thread_scheds scheds;
    if (frame && setup.sched) scheds = read_thread_scheds(setup.sched);
    const thread_sched watch_now = own_figures(scheds, self);
    // A gap counts whole where this thread waited for a CPU through it (a
    // crowded machine), and up to a step where it did not (a process
    // stopped, a suspended machine's clock).
    const double counted_max = frame_watch_step_max + std::max(watch_now.waited - watch_then.waited, 0.0);
    watch_then = watch_now;
    // The frame's own time is that of the threads that draw it: the
    // program's others neither take it nor give it.
    scheds = frame_thread_scheds(scheds, drawer);
    thread_sched grown;
    if (frame != tally.frame) {
      at_first_look = std::move(scheds);
      cores = setup.sched && setup.cores ? setup.cores() : -1;
    } else {
      grown = sched_growth(at_first_look, scheds);
    }
    const double seen = frame_watch_look(&tally, frame, now, counted_max, grown, cores);
    set_latest(frame != 0, seen, tally.clock);
    if (frame && tally.clock >= frame_watch_mark_after && telling && drawing.load() == frame) {
      marked = true;
      tell->post(hand_over::want::mark, seen, tally.clock);
    }
    // A frame that ended between the look and here was not frozen.
    if (!frame || (seen < setup.bound + more && tally.clock < cap + more) || drawing.load() != frame) continue;
    guard.unlock();
    // The verdict's times are the look's; a mark being written is let
    // finish first, so that it never lands after what the frozen call
    // does with it, unless it sticks.
    tell->close(true);
    if (tell->idle_within(setup.tell_wait)) {
      if (setup.frozen) setup.frozen(seen, tally.clock);
    } else {
      host_log_urgent("A frame drawn with an external shader has not ended in %.1f s (%.1f s of its own time), and "
                      "its mark has been written for over %g s: the program ends now, keeping no verdict",
                      tally.clock, seen, setup.tell_wait);
    }
    if (setup.end)
      setup.end();
    else
      end_watch_end_stuck();
    finish_telling();
    return;
  }
  guard.unlock();
  set_latest(false, 0, 0);
  if (marked) tell->post(hand_over::want::unmark);
  tell->close(false);
  finish_telling();
}

}  // namespace

double frame_watch_look(frame_watch_tally* t, unsigned frame, double now, double counted_max,
                        const thread_sched& grown, double cores) {
  if (frame != t->frame) {
    t->frame = frame;
    t->clock = 0;
    t->seen = 0;
  } else if (frame && t->last >= 0) {
    const double gap = std::clamp(now - t->last, 0.0, std::max(counted_max, 0.0));
    t->clock += gap;
    t->seen += cores < 0 ? gap : gap * own_share(grown, cores, t->clock);
  }
  t->last = now;
  return frame ? t->seen : 0;
}

int frame_watch_start(const frame_watch_setup& setup) {
  frame_watch_stop();
  clock_fn.store(setup.clock ? setup.clock : now_s);
  frame_watch_setup s = setup;
  s.clock = clock_fn.load();
  watch.stop = false;
  try {
    watch.thread = std::thread(run, s);
  } catch (const std::system_error&) {
    host_log("The watch over the drawing could not start: a shader that freezes the picture will not be caught");
    return 0;
  }
  return 1;
}

void frame_watch_stop() {
  if (watch.thread.joinable()) {
    {
      std::lock_guard<std::mutex> guard(watch.lock);
      watch.stop = true;
    }
    watch.wake.notify_all();
    watch.thread.join();
  }
  drawing.store(0);
  clock_fn.store(now_s);
}

int frame_watch_running() { return watch.thread.joinable() ? 1 : 0; }

bool frame_watch_place(const std::function<bool()>& place) {
  hand_over* tell = calling_here;
  if (!tell) return place();
  std::unique_lock<std::mutex> guard(tell->lock);
  if (tell->sealed || tell->slot == hand_over::want::unmark) return false;
  tell->placing = true;
  guard.unlock();
  const bool placed = place();
  guard.lock();
  tell->placing = false;
  tell->wake.notify_all();
  return placed;
}

bool frame_watch_seal_marks(double seconds) {
  std::shared_ptr<hand_over> tell;
  {
    std::lock_guard<std::mutex> guard(current_lock);
    tell = current;
  }
  if (!tell) return true;
  std::unique_lock<std::mutex> guard(tell->lock);
  tell->sealed = true;
  return tell->wake.wait_for(guard, std::chrono::duration<double>(seconds), [&] { return !tell->placing; });
}

bool frame_watch_latest(double* own, double* clock) {
  std::lock_guard<std::mutex> guard(latest_lock);
  if (!latest.drawing) return false;
  *own = latest.own;
  *clock = latest.clock;
  return true;
}

void frame_watch_begin(double more) {
  // Numbers go on past 0, which means no frame.
  if (++numbered == 0) ++numbered;
  began_at = clock_fn.load()();
  drawing_more.store(std::max(more, 0.0));
  drawing_tid.store(static_cast<int>(gettid()));
  drawing.store(numbered);
}

void frame_watch_draws_here() { drawing_tid.store(static_cast<int>(gettid())); }

int frame_watch_drawing() { return drawing.load() ? 1 : 0; }

double frame_watch_end() {
  if (!drawing.load()) return 0;
  drawing.store(0);
  return clock_fn.load()() - began_at;
}

bool slow_frames_feed(slow_frames* s, double began, double took) {
  if (!(took > slow_frame_seconds)) {
    *s = slow_frames{};
    return false;
  }
  if (s->since < 0) s->since = began;
  ++s->count;
  s->drawn += took;
  return s->count >= slow_run_frames && began + took - s->since >= slow_run_seconds;
}
