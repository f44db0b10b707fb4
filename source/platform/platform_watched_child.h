// Watched children: a program run in a process group of its own, its
// standard input fed with given bytes and its standard output read as
// lines, under budgets watched from outside by a thread of the parent's:
// memory (VmRSS + VmSwap of it and every process it started, however far
// down, also one that made a group or session of its own), CPU time (of
// those, counted so that it never goes down, what ended included), and
// progress (a tree that uses no CPU time for a while is hung). Past a
// budget the whole tree is ended. From the base on, the kernel bounds each
// process's data too (below), so that an allocation faster than the
// watch's look is refused rather than taken. The thread reaps the child on every path
// and owns the handle once its owner lets go, so nobody else ever waits
// for a child. The child dies with the thread that watches it (SIGKILL,
// which a stopped process obeys too), so with the parent however the
// parent ends, and every exit of the parent kills the children's groups
// first; a child that calls watched_child_enter takes the processes it
// forks with it then, as it takes all it started when it ends by a fault
// or by watched_child_exit.
#pragma once

#include <string>
#include <vector>

enum class child_end {
  running,      // not ended yet
  exited,       // by itself: code is its exit status
  signalled,    // by a signal the watch did not send: code is the signal
  over_memory,  // killed: its tree's size passed the budget
  over_cpu,     // killed: its tree used more CPU time than the budget
  stalled,      // killed: its tree made no progress for stall_seconds of its own
                // time (own_share), or four times that by the clock
  not_started,  // the pipes or the process could not be had
};

// The memory budget is a growth above the tree's size at a moment the
// child marks: it writes the base line and stops itself at once (SIGSTOP);
// the watch reads the size while it stands still and lets it go on
// (SIGCONT). Read from outside while it ran on, the size would already hold
// what it did next.
struct child_budgets {
  double cpu_seconds = 30;    // CPU time of the tree from the start
  double stall_seconds = 30;  // without stall_progress of CPU time
  double early_mb = 1024;     // its size allowed until its base is known
  double growth_mb = 512;     // above its size at the base
  std::string base_line;      // the line (its beginning) that marks the base; "" none
};

// At the base the watch sets each process's data limit (RLIMIT_DATA: the
// private writable memory it may map, soft and hard) to its data size then
// plus growth_mb and this margin: its data holds pages reserved and not
// yet touched (threads' stacks, heaps), which its size does not, so that
// within the budget the kernel never refuses what the watch allows. A
// fault of the child's own that follows an allocation refused so (its
// errno ENOMEM, or its data at its limit) ends it as over_memory.
inline constexpr double child_data_margin_mb = 256;

// CPU time a tree must use within stall_seconds to count as going on.
inline constexpr double child_stall_progress = 0.1;

// Lines kept of what a child writes: more are read and dropped, as is the
// rest of a longer line.
inline constexpr size_t child_lines_max = 64;
inline constexpr size_t child_line_max = 1024;

struct child_outcome {
  child_end end = child_end::running;
  int code = 0;
  std::vector<std::string> lines;  // without their line breaks
  double base_mb = -1;             // its size at the base line; -1 without one
  double peak_mb = 0;              // the most its tree was seen to take
  double limit_mb = 0;             // the memory budget in force at its end
  double data_limit_mb = -1;       // the child's data limit set at the base; -1 none
  bool refused = false;            // over_memory: an allocation past its data limit was refused
  double cpu_seconds = 0;          // CPU time its tree was seen to use
  double seconds = 0;              // from the start to its end
};

struct watched_child;

// Runs the program at `path` with argv (argv[0] is what it is called, as ps
// shows it). Null only when the watch's thread cannot start; a child that
// cannot be started ends as not_started.
watched_child* watched_child_start(std::string path, std::vector<std::string> argv, std::string input,
                                   const child_budgets& budgets);
// The same with argv[0] as the path.
watched_child* watched_child_start(std::vector<std::string> argv, std::string input, const child_budgets& budgets);
// True once the child has ended and been reaped, with its outcome; false
// while it runs. Never waits.
bool watched_child_done(watched_child* child, child_outcome* out);
// The same, waiting up to `seconds` for the end.
bool watched_child_wait(watched_child* child, double seconds, child_outcome* out);
// Lets go of the handle: the watch ends the tree of a child that still
// runs, reaps it and frees the handle on its own thread. Never waits (null
// does nothing).
void watched_child_free(watched_child* child);

// Called first thing by a program run as a watched child: what it starts
// is reparented to it when their parents end, so stays below it; should
// its watch end (the parent killed outright) it is killed, stopped or not,
// and so is each process it forked itself (fork(), not a spawn), by a
// death signal of their own; what those started goes with the group, or
// with the watch's end; a fault ends what it started before the fault
// ends it.
void watched_child_enter();
// Its words to the watch go to fd from now on, where it moved its
// standard output elsewhere (the pipe its watch reads, by default its
// standard output).
void watched_child_words_to(int fd);
// Its end by itself: all it started ends first (port_exit_now follows).
[[noreturn]] void watched_child_exit(int status);

// Children watched at once whose groups an exit kills; more still die with
// the process by their death signal.
inline constexpr int watched_children_max = 16;

// The process is on its way out without waiting for the watches: every
// child running now is killed with its group. Async-signal-safe; every
// exit of the program (port_exit_now, exit()) calls it.
void watched_children_end_now();

// VmRSS + VmSwap of a process in MB (pid 0: this one); -1 when it cannot
// be read.
double process_memory_mb(int pid);
