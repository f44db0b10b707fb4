// The guardian of a tree's end: a fork of the ending process, in a session
// and process group of its own, that waits for the end of its socket. That
// end comes before the guardian is told it is done only when the ending
// process is gone.
#include "platform/platform_tree_end_guard.h"
#include "platform/platform_process_tree.h"

#include <cerrno>
#include <csignal>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// What the guardian is told of a process: who it is.
struct told {
  int pid;
  unsigned long long start;
};

// How long the ending process waits for its guardian to stand apart: only
// a hang takes longer, and the end then goes on unguarded.
constexpr int ready_wait_ms = 10000;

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
  // Out of the program's process group and session: a kill of the group
  // (a terminal's, a process manager's) must not take the guardian with
  // the program, nor a hang-up of its terminal. Only then is it ready.
  setsid();
  const char ready = 1;
  while (send(from, &ready, 1, MSG_NOSIGNAL) < 0 && errno == EINTR) {
  }
  // As many descriptors as it may have: one for each process, while it can.
  rlimit files{};
  if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);
  }
  int pids[process_tree_max];
  int handles[process_tree_max];
  unsigned long long starts[process_tree_max];
  size_t count = 0;
  told t{};
  size_t have = 0;
  for (;;) {
    const ssize_t n = read(from, reinterpret_cast<char*>(&t) + have, sizeof t - have);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    have += size_t(n);
    if (have < sizeof t) continue;
    have = 0;
    if (count == process_tree_max) continue;
    // Held by a descriptor at once where the kernel gives one, unless its
    // number is seen to be another's by now; else by its number and start.
    const int handle = int(syscall(SYS_pidfd_open, t.pid, 0));
    if (handle < 0 && errno == ESRCH) continue;
    int parent = 0;
    unsigned long long start = 0;
    if (handle >= 0 && process_parent_start(t.pid, &parent, &start) && start != t.start) {
      close(handle);
      continue;
    }
    pids[count] = t.pid;
    handles[count] = handle;
    starts[count] = t.start;
    ++count;
  }
  // Those held by descriptors first, each closed after: a process held by
  // its number needs one to read its start.
  for (size_t i = 0; i < count; ++i)
    if (handles[i] >= 0) {
      signal_process(handles[i], pids[i], starts[i], SIGKILL);
      close(handles[i]);
    }
  for (size_t i = 0; i < count; ++i)
    if (handles[i] < 0) signal_process(-1, pids[i], starts[i], SIGKILL);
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
  // Nothing is stopped before it stands apart from this process's group.
  char ready = 0;
  pollfd p{to_guardian_, POLLIN, 0};
  int polled = 0;
  while ((polled = poll(&p, 1, ready_wait_ms)) < 0 && errno == EINTR) {
  }
  ssize_t n = -1;
  if (polled > 0)
    while ((n = read(to_guardian_, &ready, 1)) < 0 && errno == EINTR) {
    }
  if (n != 1 || ready != 1) stand_down();
}

tree_end_guard::~tree_end_guard() { stand_down(); }

void tree_end_guard::stand_down() {
  if (guardian_ < 0) return;
  // Killed before its socket closes, it never reads the end of it.
  kill(guardian_, SIGKILL);
  while (waitpid(guardian_, nullptr, 0) < 0 && errno == EINTR) {
  }
  close(to_guardian_);
  guardian_ = -1;
  to_guardian_ = -1;
}

void tree_end_guard::tell(int pid, unsigned long long start) {
  if (to_guardian_ < 0) return;
  const told t{pid, start};
  const char* at = reinterpret_cast<const char*>(&t);
  size_t left = sizeof t;
  while (left) {
    // A guardian gone (killed by someone else) must not end this process.
    const ssize_t n = send(to_guardian_, at, left, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    at += n;
    left -= size_t(n);
  }
}
