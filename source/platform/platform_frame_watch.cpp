// The frame watch's thread and stamps, and the judgement of slow frames.
#include "platform/platform_frame_watch.h"

#include "platform/platform_end_watch.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace {

// The frame being drawn (0: none), numbered by the main thread.
std::atomic<unsigned> drawing{0};
unsigned numbered = 0;         // main thread
double began_at = 0;           // main thread
std::atomic<double (*)()> clock_fn{now_s};

struct watch_state {
  std::mutex lock;
  std::condition_variable wake;
  bool stop = false;
  std::thread thread;
} watch;

void run(frame_watch_setup setup) {
  frame_watch_tally tally;
  // The waits at the frame's first look, and the most any thread has
  // waited since. A gap is charged with what that most grew by: the
  // kernel adds a wait when the thread gets a CPU, so on a crowded machine
  // each gap holds some thread's whole wait, and charging each gap with
  // its own most waited thread would leave the frame no time at all.
  thread_waits waits_at_first_look;
  double most_so_far = 0;
  std::unique_lock<std::mutex> guard(watch.lock);
  while (!watch.wake.wait_for(guard, std::chrono::milliseconds(setup.poll_ms), [] { return watch.stop; })) {
    const unsigned frame = drawing.load();
    const double now = setup.clock();
    // Read only while a frame is drawn; the first look at a frame counts
    // nothing, and its reading is where the rest count from.
    thread_waits waits;
    if (frame && setup.cpu_wait) waits = read_thread_waits(setup.cpu_wait);
    double starved = 0;
    if (frame == tally.frame) {
      const double most = most_waited(waits_at_first_look, waits);
      starved = most - most_so_far;
      most_so_far = std::max(most, most_so_far);
    } else {
      waits_at_first_look = std::move(waits);
      most_so_far = 0;
    }
    const double seen = frame_watch_look(&tally, frame, now, starved, frame_watch_step_max);
    // A frame that ended between the look and here was not frozen.
    if (!frame || seen < setup.bound || drawing.load() != frame) continue;
    guard.unlock();
    if (setup.frozen) setup.frozen(seen);
    if (setup.end)
      setup.end();
    else
      end_watch_end_stuck();
    return;
  }
}

}  // namespace

double frame_watch_look(frame_watch_tally* t, unsigned frame, double now, double starved, double step_max) {
  if (frame != t->frame) {
    t->frame = frame;
    t->seen = 0;
  } else if (frame && t->last >= 0) {
    // The gap less the wait for a CPU; however long a gap (a process
    // stopped), the frame had no more than a step of it.
    t->seen += std::clamp(now - t->last - std::max(starved, 0.0), 0.0, step_max);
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

void frame_watch_begin() {
  // Numbers go on past 0, which means no frame.
  if (++numbered == 0) ++numbered;
  began_at = clock_fn.load()();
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
