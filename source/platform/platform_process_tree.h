// The processes a watched child started, however far down: a driver's
// helper that made a session or a group of its own (setsid, setpgid) is
// still a descendant, since the child is their subreaper. Their use read
// from /proc, their CPU time counted so that it never goes down, and
// their end: every one stopped first, so that none forks or hands its
// children on while the rest are found, then killed.
#pragma once

#include <cstddef>
#include <vector>

// One process as /proc shows it.
struct tree_process {
  int pid = 0;
  int parent = 0;
  unsigned long long start = 0;  // clock ticks after boot: with the pid, who it is
  char state = 0;                // 'Z' ended, not yet reaped; 'X' being reaped
  double own_cpu = 0;            // user + system seconds of its threads
  double reaped_cpu = 0;         // of the children it reaped
  double mb = 0;                 // VmRSS + VmSwap
};

// A tree that forks without end is not followed without end.
inline constexpr size_t process_tree_max = 4096;

// The process `root` and its descendants now, root first; empty when root
// is gone.
std::vector<tree_process> process_tree(int root);

// What a tree uses now.
struct tree_use {
  int processes = 0;
  double mb = 0;           // VmRSS + VmSwap, summed
  double cpu_seconds = 0;  // user + system time, with that of the children they reaped
};
tree_use process_tree_use(int root);

// The CPU time a tree used over its life, from its readings in turn. A
// process that ends keeps what it used: it moves into its reaper's count
// of reaped children, where it is not counted twice, or is lost with a
// child nobody waited for (SIGCHLD ignored), where it stays counted.
// A reading is not taken at one instant: a reaper read just before its
// reap shows the child neither in its count nor below it; the next
// reading's count holds it, and it is not counted there again.
struct cpu_ledger {
  std::vector<tree_process> last;  // the reading before
  std::vector<double> owed;        // per process of it: reaped time counted, not yet in its count
  double seconds = 0;
};
// Adds a reading; returns the total so far.
double cpu_ledger_add(cpu_ledger* ledger, const std::vector<tree_process>& now);

// Whether every thread of `pid` has taken a stop (state T or t) or ended
// (Z or X), as a process that is gone has: it forks no more. Its name,
// which may hold anything, does not count. Async-signal-safe.
bool threads_stopped(int pid);

// Whether a thread of `pid` is running or ready to run (state R): one the
// kernel has kept from a CPU since it last ran has that wait told in its
// figures only once it runs again. Its name does not count.
bool threads_ready(int pid);

// The parent and start time (clock ticks after boot) of `pid` from /proc;
// false when it is gone. Plain system calls only: safe in a signal handler
// and in the fork of a process with many threads.
bool process_parent_start(int pid, int* parent, unsigned long long* start);

// Sends `sig` to the process `pid` that started at `start`: through
// `handle` (a pidfd) where there is one, else by its number, and then
// only while that number is still the process's (a number freed may have
// gone to another). Async-signal-safe.
void signal_process(int handle, int pid, unsigned long long start, int sig);

// Ends each process given, if it is still the one read (its pid and start
// time), with every descendant of theirs: all stopped, then killed. Waits
// until they have ended (and a root that is the caller's child is left to
// reap), or a bound only a hang reaches.
void end_process_trees(const std::vector<tree_process>& roots);

// The calling process ends every descendant of its own the same way,
// before it ends itself. Plain system calls only: safe in a signal handler.
void end_own_descendants();

// Kills the group of each child of this process that leads a group of its
// own, as a watched child does from the moment after its fork. Plain
// system calls only.
void kill_child_groups();
