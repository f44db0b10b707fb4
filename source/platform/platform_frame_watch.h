// The frame watch: a bound over the drawing of one frame, which nothing can
// take back once the graphics driver has it. The main thread stamps the
// start of each watched frame (its draw) and its end (once the driver has
// finished the drawing, before the frame is shown); a thread of the watch's
// own looks at the stamps and counts the frame's time two ways. Its own
// time: the part of the clock's time the process had the CPUs it could
// use, as against other programs holding them (its own threads waiting
// for each other are its own time). A frame whose own time reaches the
// bound froze the drawing. The clock's time, less a process stopped: a
// frame that reaches four times the bound by it is ended too, whatever
// the machine's load, and the caller is told how much own time it had.
// The watch says so (its frozen call) and ends the program as the end
// watch ends a stuck one, with the options saved. From a few seconds
// into a frame it tells the caller at every look (its marking call), so
// that what it saw outlives the program, however that ends. Alongside,
// frames that end but stay slow are told apart on the main thread
// (slow_frames_feed); what to do about them is the caller's.
#pragma once

#include "platform/platform.h"
#include "platform/platform_cpu_wait.h"

#include <functional>

// Far beyond any frame of a usable shader: only a frame that will never
// end reaches it, however busy the machine, as only the frame's own time
// counts.
inline constexpr double frame_watch_seconds = 10;
// The clock's bound is this many times the own time's.
inline constexpr double frame_watch_cap_times = own_time_cap_times;
// How much of a gap between two of the watch's looks counts, more than
// what the watch's own thread waited for a CPU in it: a process stopped
// (SIGSTOP, a debugger) is no longer frame.
inline constexpr double frame_watch_step_max = 0.5;
// From how far into a frame by the clock the caller is told of it.
inline constexpr double frame_watch_mark_after = 2;
// How long the watch waits for a marking or unmarking call to end, before
// a frame's frozen call and when it stops: only a disk that no longer
// answers takes longer. Past it the call is left behind on its thread.
inline constexpr double frame_watch_tell_wait = 10;

struct frame_watch_setup {
  double bound = frame_watch_seconds;
  double (*clock)() = now_s;
  // A thread's figures (thread_sched_read), read for every thread of the
  // process while a frame is drawn; null: unknown, and all the time
  // counted is the frame's own.
  bool (*sched)(int tid, thread_sched* out) = thread_sched_read;
  // The cores the process may use; null: unknown, as the figures.
  double (*cores)() = usable_cores;
  int poll_ms = 100;
  // How long a marking or unmarking call under way is waited for
  // (frame_watch_tell_wait).
  double tell_wait = frame_watch_tell_wait;
  // On the watch's thread, once, for a frame that has not ended within
  // the bound of its own time or frame_watch_cap_times that by the clock:
  // its own time and its time by the clock at that look, in seconds.
  std::function<void(double own, double clock)> frozen;
  // On the watch's marking thread, so that a slow call keeps the watch
  // from no look, after a look at a frame from frame_watch_mark_after by
  // the clock on: its times at the last look made before the call. Looks
  // made during a call are told once, by the next call. A look that finds
  // the frame ended, or the watch ending, before its rename has the call's
  // file not put in place (frame_watch_place).
  std::function<void(double own, double clock)> marking;
  // On the marking thread, after the first look after a frame told of
  // through marking has ended, and when the watch stops. Never at once
  // with marking or frozen: the frozen call waits for a call under way
  // (frame_watch_tell_wait at most), and no marking follows it.
  std::function<void()> unmarking;
  // The end itself; null ends the program as the end watch does
  // (end_watch_end_stuck).
  void (*end)() = nullptr;
};

// The time of the frame being drawn as the watch has seen it, look by look.
struct frame_watch_tally {
  unsigned frame = 0;  // the frame being drawn at the last look; 0 none
  double last = -1;    // the clock at the last look
  double clock = 0;    // of that frame, by the clock, less a process stopped
  double seen = 0;     // of that frame, its own
};

// One look at the clock's `now` while frame (0: none) is being drawn: the
// own time seen of that frame. Of each gap since the last look no more
// than `counted_max` counts to the frame's clock, and of that the frame's
// own share (own_share of `grown`, what the threads ran and waited
// since the frame's first look) to its own time; negative cores: the
// figures are unknown, and all of it counts.
double frame_watch_look(frame_watch_tally* tally, unsigned frame, double now, double counted_max,
                        const thread_sched& grown, double cores);

// Starts the watch's thread (a running one is stopped first). 0 (logged)
// when it cannot start.
int frame_watch_start(const frame_watch_setup& setup);
void frame_watch_stop();
int frame_watch_running();
// Inside a marking call, the rename that puts its file in place: `place`
// runs unless the frame it was told of has ended since or the watch ends
// (false then, and nothing placed). Outside one, it just runs.
bool frame_watch_place(const std::function<bool()>& place);
// Any thread (the program's last words): no marking call puts its file in
// place from now on; a rename under way is waited for, `seconds` at most.
// False when it has not ended by then.
bool frame_watch_seal_marks(double seconds);
// Any thread (the program's last words): the own time and the time by the
// clock of the frame being drawn, as the watch's last look saw them. False
// while no frame is drawn, or none has been looked at.
bool frame_watch_latest(double* own, double* clock);
// Main thread: a watched frame's drawing begins, on the calling thread. It may take `more`
// seconds beyond both bounds, its own time's and the clock's: a program's
// first frame, in which the driver may still be building it.
void frame_watch_begin(double more = 0);
// Any thread: the frame begun last is drawn on the calling thread (a
// program's first draw, made off the main thread): its time is the frame's.
void frame_watch_draws_here();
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
