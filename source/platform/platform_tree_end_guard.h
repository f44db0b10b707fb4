// The guard over a tree's end. A tree is ended by stopping every process
// of it, then killing them all; a process stopped that had not yet set
// its death signal (one just forked, stopped before it ran) stays stopped
// for good, handed up to init, should the process ending the tree die
// between the stop and the kill. For the length of the end a guardian
// forked for it is told of each process before it is stopped; should the
// ending process die before the end is over, the guardian kills them all.
// It stands in a session and process group of its own, so that a kill of
// the ending process's group (a terminal's, a process manager's) leaves
// it to do so.
#pragma once

class tree_end_guard {
 public:
  // Forks the guardian and waits until it stands apart; without one (no
  // fork to be had, or it never got so far) the end goes on unguarded.
  tree_end_guard();
  // Kills the guardian, which then does nothing, and reaps it.
  ~tree_end_guard();
  tree_end_guard(const tree_end_guard&) = delete;
  tree_end_guard& operator=(const tree_end_guard&) = delete;
  // A process about to be stopped: its number and start time (clock ticks
  // after boot), so that the guardian never kills another that took the
  // number.
  void tell(int pid, unsigned long long start);

 private:
  void stand_down();
  int guardian_ = -1;
  int to_guardian_ = -1;
};
