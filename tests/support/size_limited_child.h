// Work done in a child process whose files may not grow past a size, so
// that a write fails the way a full disk makes it fail (root ignores
// read-only folders, so those cannot be used).
#pragma once

#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// The child's result of work() (0..255), or -1 when the child did not finish
// normally.
template <typename Work>
int in_size_limited_child(rlim_t max_bytes, Work work) {
  const pid_t pid = fork();
  if (pid == 0) {
    signal(SIGXFSZ, SIG_IGN);
    rlimit lim{};
    getrlimit(RLIMIT_FSIZE, &lim);
    lim.rlim_cur = max_bytes;
    if (setrlimit(RLIMIT_FSIZE, &lim) != 0) _exit(3);
    _exit(work());
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}
