// The self watch: a bound over work of the program's own that nothing can
// stop once it has begun (a build inside the graphics driver, when no
// separate process could do it). A thread of its own reads the process's
// size (VmRSS + VmSwap) and the clock every 10 ms; past a budget it logs
// the reason and ends the process at once.
#pragma once

#include <string>

struct self_watch_setup {
  double seconds = 20;     // from the start of the watch
  double growth_mb = 512;  // above the process's size at the start
  std::string what;        // what is watched, at the head of the log line
  std::string then;        // what the end means, at its tail
  // The end itself; null ends the process at once (port_exit_now).
  void (*end)(int status) = nullptr;
};

// Starts the watch (a running one is stopped first). 0 (logged) when its
// thread cannot start.
int self_watch_start(const self_watch_setup& setup);
// Stops it; the work ended within its budgets.
void self_watch_stop();
// 1 from its start until self_watch_stop.
int self_watch_running();
