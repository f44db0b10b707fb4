// The guardian of a tree's end: a fork of the ending process that waits
// for the end of its socket. That end comes before the guardian is told
// it is done only when the ending process is gone.
#include "platform/platform_tree_end_guard.h"
#include "platform/platform_process_tree.h"

#include <cerrno>
#include <csignal>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// In the fork of a process that may have many threads: plain system calls
// only.
[[noreturn]] void guard(int from) {
  // It outlives the ending process, to end what it was told of; none of
  // that process's signals or handlers concern it, nor its other files.
  prctl(PR_SET_PDEATHSIG, 0);
  sigset_t all;
  sigfillset(&all);
  sigprocmask(SIG_BLOCK, &all, nullptr);
  if (from > 3) close_range(3, unsigned(from) - 1, 0);
  close_range(unsigned(from) + 1, ~0U, 0);
  int pids[process_tree_max];
  int handles[process_tree_max];
  size_t count = 0;
  int pid = 0;
  size_t have = 0;
  for (;;) {
    const ssize_t n = read(from, reinterpret_cast<char*>(&pid) + have, sizeof pid - have);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    have += size_t(n);
    if (have < sizeof pid) continue;
    have = 0;
    if (count == process_tree_max) continue;
    // Held by a descriptor at once where the kernel gives one: the process
    // is alive and stopped, or about to be, while the end goes on.
    pids[count] = pid;
    handles[count] = int(syscall(SYS_pidfd_open, pid, 0));
    ++count;
  }
  for (size_t i = 0; i < count; ++i) {
    if (handles[i] >= 0)
      syscall(SYS_pidfd_send_signal, handles[i], SIGKILL, nullptr, 0);
    else
      kill(pids[i], SIGKILL);
  }
  _exit(0);
}

}  // namespace

tree_end_guard::tree_end_guard() {
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return;
  const pid_t pid = fork();
  if (pid == 0) {
    close(ends[1]);
    guard(ends[0]);
  }
  close(ends[0]);
  if (pid < 0) {
    close(ends[1]);
    return;
  }
  guardian_ = pid;
  to_guardian_ = ends[1];
}

tree_end_guard::~tree_end_guard() {
  if (guardian_ < 0) return;
  // Killed before its socket closes, it never reads the end of it.
  kill(guardian_, SIGKILL);
  while (waitpid(guardian_, nullptr, 0) < 0 && errno == EINTR) {
  }
  close(to_guardian_);
}

void tree_end_guard::tell(int pid) {
  if (to_guardian_ < 0) return;
  const char* at = reinterpret_cast<const char*>(&pid);
  size_t left = sizeof pid;
  while (left) {
    // A guardian gone (killed by someone else) must not end this process.
    const ssize_t n = send(to_guardian_, at, left, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    at += n;
    left -= size_t(n);
  }
}
