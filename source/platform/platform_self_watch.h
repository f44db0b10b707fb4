// The self watch: a bound over work of the program's own that nothing can
// stop once it has begun (a build inside the graphics driver, when no
// separate process could do it). A thread of its own reads the process's
// size (VmRSS + VmSwap) and CPU time, and the CPU time of the thread that
// does the work, every 10 ms; past a budget, or when that thread has made
// no progress for a while (a hang), it logs the reason and ends the
// process at once.
#pragma once

#include <string>

struct self_watch_setup {
  double cpu_seconds = 30;    // CPU time of the process from the start of the watch
  double stall_seconds = 30;  // without CPU time of the working thread
  double growth_mb = 512;     // above the process's size at the start
  std::string what;           // what is watched, at the head of the log line
  std::string then;           // what the end means, at its tail
  // The end itself; null ends the process at once (port_exit_now).
  void (*end)(int status) = nullptr;
};

// Starts the watch over the work the calling thread does next (a running
// watch is stopped first). 0 (logged) when its thread cannot start.
int self_watch_start(const self_watch_setup& setup);
// Stops it; the work ended within its budgets.
void self_watch_stop();
// 1 from its start until self_watch_stop.
int self_watch_running();
