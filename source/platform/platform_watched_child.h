// Watched children: a program run in a process group of its own, its
// standard input fed with given bytes and its standard output read as
// lines, under a budget of memory (its VmRSS + VmSwap) and one of time,
// watched from outside by a thread of the parent's. Past a budget the
// whole group is killed. The child is reaped on every path, and it dies
// with the thread that watches it, so with the parent however the parent
// ends.
#pragma once

#include <string>
#include <vector>

enum class child_end {
  running,      // not ended yet
  exited,       // by itself: code is its exit status
  signalled,    // by a signal the watch did not send: code is the signal
  over_memory,  // killed: its size passed the budget
  over_time,    // killed: it ran past the time budget
  not_started,  // the pipes or the process could not be had
};

// The memory budget is a growth above the child's size at a moment it
// marks: it writes the base line and stops itself at once (SIGSTOP); the
// watch reads its size while it stands still and lets it go on (SIGCONT).
// Read from outside while it ran on, the size would already hold what it
// did next.
struct child_budgets {
  double seconds = 20;     // from the start
  double early_mb = 1024;  // its size allowed until its base is known
  double growth_mb = 512;  // above its size at the base
  std::string base_line;   // the line (its beginning) that marks the base; "" none
};

// Lines kept of what a child writes: more are read and dropped, as is the
// rest of a longer line.
inline constexpr size_t child_lines_max = 64;
inline constexpr size_t child_line_max = 1024;

struct child_outcome {
  child_end end = child_end::running;
  int code = 0;
  std::vector<std::string> lines;  // without their line breaks
  double base_mb = -1;             // its size at the base line; -1 without one
  double peak_mb = 0;              // the most it was seen to take
  double limit_mb = 0;             // the memory budget in force at its end
  double seconds = 0;              // from the start to its end
};

struct watched_child;

// Starts argv[0] (a path) with the arguments that follow. Null only when
// the watch's thread cannot start; a child that cannot be started ends as
// not_started.
watched_child* watched_child_start(std::vector<std::string> argv, std::string input, const child_budgets& budgets);
// True once the child has ended and been reaped, with its outcome; false
// while it runs. Never waits.
bool watched_child_done(watched_child* child, child_outcome* out);
// The same, waiting up to `seconds` for the end.
bool watched_child_wait(watched_child* child, double seconds, child_outcome* out);
// Kills the group of a child that still runs, reaps it and frees the
// handle (null does nothing).
void watched_child_free(watched_child* child);

// VmRSS + VmSwap of a process in MB (pid 0: this one); -1 when it cannot
// be read.
double process_memory_mb(int pid);
