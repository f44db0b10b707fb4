// The frame watch: a bound over the drawing of one frame, which nothing can
// take back once the graphics driver has it. The main thread stamps the
// start of each watched frame (its draw) and its end (once the driver has
// finished the drawing, before the frame is shown); a thread of the watch's
// own looks at the stamps and counts the frame's own time: the time the
// process was stopped, and the time its threads waited for a CPU that
// other programs held, are the machine's, not the frame's. A frame whose
// own time reaches the bound froze the drawing: the watch says so (its
// frozen call) and ends the program as the end watch ends a stuck one,
// with the options saved. Alongside, frames that end but stay slow are
// told apart on the main thread (slow_frames_feed); what to do about them
// is the caller's.
#pragma once

#include "platform/platform.h"
#include "platform/platform_cpu_wait.h"

// Far beyond any frame of a usable shader: only a frame that will never
// end reaches it, however busy the machine, as only the frame's own time
// counts.
inline constexpr double frame_watch_seconds = 10;
// How much of a gap between two of the watch's looks counts: a process
// stopped (SIGSTOP, a debugger) or starved of the processor for a while is
// no longer frame.
inline constexpr double frame_watch_step_max = 0.5;

struct frame_watch_setup {
  double bound = frame_watch_seconds;
  double (*clock)() = now_s;
  // A thread's total wait for a CPU (thread_cpu_wait_s), read for every
  // thread of the process while a frame is drawn; negative: unknown, and
  // all the time between looks is the frame's.
  double (*cpu_wait)(int tid) = thread_cpu_wait_s;
  int poll_ms = 100;
  // On the watch's thread, once, for a frame that has not ended within
  // the bound: the frame's time so far, in seconds.
  void (*frozen)(double seconds) = nullptr;
  // The end itself; null ends the program as the end watch does
  // (end_watch_end_stuck).
  void (*end)() = nullptr;
};

// The time of the frame being drawn as the watch has seen it, look by look.
struct frame_watch_tally {
  unsigned frame = 0;  // the frame being drawn at the last look; 0 none
  double last = -1;    // the clock at the last look
  double seen = 0;     // of that frame
};

// One look at the clock's `now` while frame (0: none) is being drawn: the
// time seen of that frame. Each gap since the last look counts less
// `starved`, what the most any thread of the process has waited for a CPU
// since the frame's first look grew by in it, and up to step_max.
double frame_watch_look(frame_watch_tally* tally, unsigned frame, double now, double starved, double step_max);

// Starts the watch's thread (a running one is stopped first). 0 (logged)
// when it cannot start.
int frame_watch_start(const frame_watch_setup& setup);
void frame_watch_stop();
int frame_watch_running();
// Main thread: a watched frame's drawing begins.
void frame_watch_begin();
// 1 while a watched frame is being drawn (begun, not yet ended).
int frame_watch_drawing();
// Main thread: the driver has finished the frame's drawing (its showing is
// no part of it). The frame's time by the clock, in seconds; 0 when no
// frame was begun.
double frame_watch_end();

// Frames that end but are slow: the game far below its rate for seconds
// on end. A slow frame takes longer than slow_frame_seconds to draw (fewer
// than ten a second, a fifth of the game's fifty); the drawing is too slow
// once slow frames have followed each other for slow_run_seconds, at least
// slow_run_frames of them. A single long frame (the driver building a
// variant of the program after a change) is not enough.
inline constexpr double slow_frame_seconds = 0.1;
inline constexpr double slow_run_seconds = 5;
inline constexpr int slow_run_frames = 3;

struct slow_frames {
  double since = -1;  // when the present run of slow frames began; -1 none
  int count = 0;      // its frames
  double drawn = 0;   // their drawing, in seconds
};

// Feeds one watched frame, begun at `began` and drawn in `took` seconds:
// true when the drawing is too slow. The run goes on until a frame that
// is not slow, or until the caller clears it.
bool slow_frames_feed(slow_frames* s, double began, double took);
