// The frame watch's thread and stamps, and the judgement of slow frames.
#include "platform/platform_frame_watch.h"

#include "platform/platform_end_watch.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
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
// The thread that draws it; set before its number.
std::atomic<int> drawing_tid{0};
unsigned numbered = 0;         // main thread
double began_at = 0;           // main thread
std::atomic<double (*)()> clock_fn{now_s};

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
// neither of its clocks. The watch hands it the last times and moves on;
// a look that finds it still writing hands it newer ones, written next.
struct teller {
  frame_watch_setup setup;
  std::mutex lock;
  std::condition_variable wake;
  bool mark = false;    // a mark with these times waits
  double own = 0, clock = 0;
  bool unmark = false;  // an unmarking waits, before any mark
  bool closing = false; // nothing more is taken
  bool left = false;    // left behind: it does nothing after its call
  bool done = false;    // its thread has left its loop
  // Held through each of the caller's calls, so that none runs at once
  // with another (the frozen call included).
  std::timed_mutex calling;
  std::thread thread;

  void run() {
    const own_thread_scope own_thread;
    std::unique_lock<std::mutex> guard(lock);
    for (;;) {
      wake.wait(guard, [this] { return mark || unmark || closing; });
      if (!mark && !unmark) break;
      const bool unmarking = std::exchange(unmark, false), marking = std::exchange(mark, false);
      const double o = own, c = clock;
      guard.unlock();
      {
        std::lock_guard<std::timed_mutex> call(calling);
        if (unmarking && setup.unmarking) setup.unmarking();
        if (marking && setup.marking) setup.marking(o, c);
      }
      guard.lock();
      if (left) break;
    }
    done = true;
    wake.notify_all();
    // Left behind, it is nobody's but its own: it goes with its thread.
    if (left) {
      guard.unlock();
      delete this;
    }
  }
  void post_mark(double o, double c) {
    std::lock_guard<std::mutex> guard(lock);
    if (closing) return;
    mark = true;
    own = o;
    clock = c;
    wake.notify_all();
  }
  // An unmarking goes before a mark that waits, which is of the frame
  // before it, and is dropped; a mark posted after it is a new frame's.
  void post_unmark() {
    std::lock_guard<std::mutex> guard(lock);
    if (closing) return;
    unmark = true;
    mark = false;
    wake.notify_all();
  }
  // Takes nothing more: what waits is done first, or dropped.
  void close(bool drop) {
    std::lock_guard<std::mutex> guard(lock);
    if (drop) mark = unmark = false;
    closing = true;
    wake.notify_all();
  }
  // Waits for its thread to finish what it has, at most `seconds` of the
  // clock: true once it has ended. A thread stuck in a call (a disk that
  // no longer answers) is left behind.
  // Left behind, it deletes itself when its thread ends: false, and the
  // caller must not touch it again.
  bool finish(double seconds) {
    {
      std::unique_lock<std::mutex> guard(lock);
      if (!wake.wait_for(guard, std::chrono::duration<double>(seconds), [this] { return done; })) {
        // What waits is not done: the program may be ending, and what the
        // calls use with it. Detached under the lock, before its thread
        // can see that it was left.
        left = true;
        thread.detach();
        guard.unlock();
        host_log("The watch over the drawing has left its mark's writing behind: it has not ended in %g s", seconds);
        return false;
      }
    }
    thread.join();
    return true;
  }
};

void run(frame_watch_setup setup) {
  const own_thread_scope own_thread;
  const int self = static_cast<int>(gettid());
  const double cap = frame_watch_cap_times * setup.bound;
  // Left behind should a call stick in the kernel: it outlives this
  // function, and so its state.
  auto* tell = new teller;
  tell->setup = setup;
  try {
    tell->thread = std::thread(&teller::run, tell);
  } catch (const std::system_error&) {
    host_log("The watch over the drawing could not start its marking: a frame's mark is not written");
  }
  const bool telling = tell->thread.joinable();
  const auto finish_telling = [&] {
    if (!telling || tell->finish(setup.tell_wait)) delete tell;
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
      if (telling) tell->post_unmark();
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
    if (frame && tally.clock >= frame_watch_mark_after && telling && drawing.load() == frame) {
      marked = true;
      tell->post_mark(seen, tally.clock);
    }
    // A frame that ended between the look and here was not frozen.
    if (!frame || (seen < setup.bound + more && tally.clock < cap + more) || drawing.load() != frame) continue;
    guard.unlock();
    // The verdict's times are the look's; a mark being written is let
    // finish first, so that it never lands after what the frozen call
    // does with it, unless it sticks.
    tell->close(true);
    if (tell->calling.try_lock_for(std::chrono::duration<double>(setup.tell_wait))) {
      if (setup.frozen) setup.frozen(seen, tally.clock);
      tell->calling.unlock();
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
  if (marked && telling) tell->post_unmark();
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

void frame_watch_begin(double more) {
  // Numbers go on past 0, which means no frame.
  if (++numbered == 0) ++numbered;
  began_at = clock_fn.load()();
  drawing_more.store(std::max(more, 0.0));
  drawing_tid.store(static_cast<int>(gettid()));
  drawing.store(numbered);
}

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
