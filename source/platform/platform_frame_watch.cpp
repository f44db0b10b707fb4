// The frame watch's thread and stamps, and the judgement of slow frames.
#include "platform/platform_frame_watch.h"

#include "platform/platform_end_watch.h"

#include <algorithm>
#include <atomic>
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

void run(frame_watch_setup setup) {
  const int self = static_cast<int>(gettid());
  const double cap = frame_watch_cap_times * setup.bound;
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
    const double now = setup.clock();
    if (marked && frame != tally.frame) {
      marked = false;
      if (setup.unmarking) setup.unmarking();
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
    thread_sched grown;
    if (frame != tally.frame) {
      at_first_look = std::move(scheds);
      cores = setup.sched && setup.cores ? setup.cores() : -1;
    } else {
      grown = sched_growth(at_first_look, scheds);
    }
    const double seen = frame_watch_look(&tally, frame, now, counted_max, grown, cores);
    if (frame && tally.clock >= frame_watch_mark_after && setup.marking && drawing.load() == frame) {
      marked = true;
      setup.marking(seen, tally.clock);
    }
    // A frame that ended between the look and here was not frozen.
    if (!frame || (seen < setup.bound + more && tally.clock < cap + more) || drawing.load() != frame) continue;
    guard.unlock();
    if (setup.frozen) setup.frozen(seen, tally.clock);
    if (setup.end)
      setup.end();
    else
      end_watch_end_stuck();
    return;
  }
  if (marked && setup.unmarking) setup.unmarking();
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
