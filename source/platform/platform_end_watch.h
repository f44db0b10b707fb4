// The end watch. SIGTERM and SIGINT ask the program to end, as does the
// window closed; the main thread answers at its next look at the window's
// events. A main thread stuck where nothing reaches it (inside the graphics
// driver) never looks again: a thread of the watch's own then ends the
// program once the main thread has stayed silent for a few seconds after
// the end was asked, or after the run's time limit, with the reason in the
// log and the last words said when they take no longer than a moment.
// Silence is the time the main thread ran or slept: the time it was ready
// to run but waited for a CPU other programs held is a busy machine, not a
// stuck thread, and does not count, except while it draws a frame. Busy
// or not, an end asked is not waited for longer than a bound of the clock:
// a main thread that a crowded machine lets run only now and then, or that
// beats while it goes on starting, ends with the rest. Such an end logs
// what the program's threads ran and waited for a CPU since the ask: a
// crowded machine, or an orderly end too slow on a machine that let it run.
#pragma once

#include "platform/platform.h"
#include "platform/platform_cpu_wait.h"

// An end asked: a signal, the run's time limit, the window closed, the X
// display lost (the connection closed from outside, as a window manager's
// force-quit does).
enum end_reason { END_NONE, END_SIGTERM, END_SIGINT, END_TIME_LIMIT, END_WINDOW_CLOSED, END_DISPLAY_LOST };

// How long the main thread may stay silent once the end is asked: longer
// than the longest wait of an orderly end (3 s for the emulation thread).
constexpr double end_watch_stall_seconds = 5;
// How long an asked end may take, by the clock, before the watch ends the
// program however busy the machine and whatever the main thread does: with
// the last words, the program's part of the end is over within about 7 s
// of the ask (the system's teardown of the process follows).
constexpr double end_watch_bound_seconds = 5;
// How long the last words may take before the end goes on without them.
constexpr double end_watch_words_seconds = 2;
// How long the main thread may go without a beat before it may be stuck.
constexpr double end_watch_unheard_seconds = 1;

// Moments on the watch's clock; negative: not yet.
struct end_watch_times {
  double asked = -1;  // the first ask: a signal, or the window closed
  end_reason asked_by = END_NONE;
  double time_limit = -1;
  double heard = -1;  // the main thread's last beat
  // Seconds the main thread waited for a CPU since the later of the end's
  // moment and its last beat (0 where the system does not tell).
  double starved = 0;
};

// Why the program must end now, END_NONE while it need not: the end was
// asked (a signal, or a time limit already reached; the earlier counts) and
// the main thread has not been heard for `stall` seconds since the later of
// that moment and its last beat, not counting the time the process's most
// starved thread waited for a CPU (at most three quarters of it).
end_reason end_watch_due(const end_watch_times& t, double now, double stall);
// Why the program must end now by the bound: the end was asked (the
// earlier of a signal and a time limit already reached) `bound` seconds
// ago or more, beats and waits for a CPU notwithstanding; END_NONE before.
end_reason end_watch_overdue(const end_watch_times& t, double now, double bound);
// The moment the silence counts from: the later of the end's moment and the
// last beat; negative while the end is not asked.
double end_watch_since(const end_watch_times& t, double now);

// The reason as the log names it: "SIGTERM", "SIGINT", "BKM_SECONDS",
// "window closed", "display lost".
const char* end_reason_name(end_reason why);

struct end_watch_setup {
  double stall = end_watch_stall_seconds;
  double bound = end_watch_bound_seconds;
  double (*clock)() = now_s;  // read in the signal handler too
  // A thread's total wait for a CPU (thread_cpu_wait_s), read for every
  // thread of the process; negative: unknown, and the silence is all
  // wall-clock time.
  double (*cpu_wait)(int tid) = thread_cpu_wait_s;
  // Said after the reason is logged, on a thread of their own: when they
  // have not finished within words_wait seconds (of the monotonic clock;
  // stuck, perhaps, behind a thread inside the log that writes to a
  // standard error nobody reads), the end goes on without them.
  void (*last_words)() = nullptr;
  double words_wait = end_watch_words_seconds;
  // The end itself; null ends the process at once (port_exit_now).
  void (*end)(int status) = nullptr;
};

// Takes SIGTERM and SIGINT and starts the watch's thread. 0 (logged) when
// the thread cannot start; the signals still reach the main thread then.
int end_watch_start(const end_watch_setup& setup);
// Stops the thread and gives the two signals back the handlers they had.
void end_watch_stop();
// The main thread is alive: once per pass of its loop, and between the
// steps of an orderly end.
void end_watch_beat();
// Main thread: a frame's drawing begins (1) or has ended (0). Time spent
// in it counts as silence however busy the machine: once the end is asked
// the frame is thrown away, and waiting for it on a starved machine only
// holds the end up.
void end_watch_drawing(int on);
// 1 while a frame's drawing is said to go on.
int end_watch_in_drawing();
// 1 while the watch runs and the main thread may be stuck where no event
// reaches it: it draws a frame, or has not beaten for
// end_watch_unheard_seconds (or at all).
int end_watch_main_unheard();
// Another watch's thread ends the program, whose main thread is stuck
// where nothing reaches it: the last words are said as for a stall, then
// the end comes (status 1). The reason is the caller's to log first.
void end_watch_end_stuck();
// The run ends at this moment of the watch's clock (BKM_SECONDS).
void end_watch_time_limit(double at);
// Any thread: why the program has been asked to end (a signal, the window
// closed, or a time limit already reached; the earliest counts), END_NONE
// while it has not.
end_reason end_watch_asked();
// Any thread, while the watch runs: the program is asked to end (the window
// closed, seen where the main thread cannot see it), from this moment, as a
// signal asks it; the first ask, a signal's or this, is the one kept. No
// signal for end_watch_take_signal: the main thread has an event of its own.
void end_watch_ask(end_reason why);
// Main thread: 1 once for each signal that has come since the last call.
int end_watch_take_signal();
