// Programs started at the same moment: child processes that wait on one
// pipe until the parent closes it, so that all of them begin their work
// together, as two copies of the program started at once would.
#pragma once

#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Runs work(i) in child i of n, all released at once, each ending with
// work's result (0..255). Returns the children's exit statuses, -1 where a
// child could not start or did not exit normally.
template <typename Work>
std::vector<int> children_at_once(int n, Work work) {
  int gate[2];
  if (pipe(gate) != 0) return std::vector<int>(n, -1);
  std::vector<pid_t> pids;
  for (int i = 0; i < n; ++i) {
    const pid_t pid = fork();
    if (pid == 0) {
      close(gate[1]);
      char go;
      if (read(gate[0], &go, 1) != 0) _exit(100);
      _exit(work(i));
    }
    pids.push_back(pid);
  }
  close(gate[0]);
  close(gate[1]);
  std::vector<int> statuses;
  for (pid_t pid : pids) {
    int status = 0;
    statuses.push_back(pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  }
  return statuses;
}
