// The guard over a tree's end: what it was told of is killed when the
// process ending the tree dies before the end is over, and only then, also
// when the whole process group of the ending process is killed; and a
// process signalled by its number only while the number is still its own.
#include "platform/platform_process_tree.h"
#include "platform/platform_tree_end_guard.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A stopped child of this test's, as a process of a tree stands stopped
// before its kill.
pid_t stopped_child() {
  const pid_t pid = fork();
  if (pid == 0)
    for (;;) pause();
  kill(pid, SIGSTOP);
  return pid;
}

unsigned long long start_of(pid_t pid) {
  int parent = 0;
  unsigned long long start = 0;
  EXPECT_TRUE(process_parent_start(pid, &parent, &start));
  return start;
}

// Whether the child has ended (and is reaped here), within a bound only a
// hang reaches.
bool ends(pid_t pid) {
  for (int i = 0; i < 2000; ++i) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) return true;
    usleep(10000);
  }
  return false;
}

// A child that answers each byte it is sent with whether SIGUSR1 came
// since its last answer ('1') or not ('0'). A signal sent before the byte
// is taken before the answer: the kernel hands a pending signal over on
// the way back from the read that returns the byte.
struct answering_child {
  pid_t pid = -1;
  int line = -1;  // this end of a socket pair: no SIGPIPE should it die
};
volatile sig_atomic_t had_usr1 = 0;
void on_usr1(int) { had_usr1 = 1; }

answering_child start_answering() {
  int line[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, line) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    close(line[0]);
    struct sigaction sa {};
    sa.sa_handler = on_usr1;
    sa.sa_flags = SA_RESTART;
    sigaction(SIGUSR1, &sa, nullptr);
    char c = 'r';
    if (write(line[1], &c, 1) != 1) _exit(1);
    while (read(line[1], &c, 1) == 1) {
      c = had_usr1 ? '1' : '0';
      had_usr1 = 0;
      if (write(line[1], &c, 1) != 1) _exit(1);
    }
    _exit(0);
  }
  close(line[1]);
  char ready = 0;
  if (pid < 0 || read(line[0], &ready, 1) != 1) ready = 0;  // its handler is set
  return {ready == 'r' ? pid : -1, line[0]};
}

char ask(const answering_child& c) {
  char a = 0;
  if (send(c.line, "?", 1, MSG_NOSIGNAL) != 1 || read(c.line, &a, 1) != 1) return 0;
  return a;
}

// The guardian: the one child of the calling process.
pid_t only_child() {
  char path[64];
  snprintf(path, sizeof path, "/proc/self/task/%d/children", int(gettid()));
  FILE* f = fopen(path, "r");
  int child = -1;
  if (f) {
    if (fscanf(f, "%d", &child) != 1) child = -1;
    fclose(f);
  }
  return child;
}

TEST(TreeEndGuard, KillsWhatItWasToldOfOnlyWhenTheEndingProcessDies) {
  struct row {
    const char* what;
    bool dies;
    bool few_files;  // the guardian may hold too few descriptors for all: the rest go by number
  };
  for (const row& r : {row{"the end is over", false, false}, row{"the ending process dies first", true, false},
                       row{"the guardian short of descriptors", true, true}}) {
    SCOPED_TRACE(r.what);
    // More than one: each is told whole.
    const pid_t victims[] = {stopped_child(), stopped_child(), stopped_child()};
    const pid_t ender = fork();
    if (ender == 0) {
      {
        tree_end_guard guard;
        if (r.few_files) {
          // Room for its socket, the standard streams and one or two more.
          const rlimit few{5, 5};
          if (prlimit(only_child(), RLIMIT_NOFILE, &few, nullptr) != 0) _exit(3);
        }
        for (pid_t victim : victims) guard.tell(victim, start_of(victim));
        if (r.dies) raise(SIGKILL);
      }
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(ender, &status, 0), ender);
    EXPECT_EQ(WIFSIGNALED(status), r.dies);
    for (pid_t victim : victims) {
      SCOPED_TRACE(victim);
      if (r.dies) {
        const bool ended = ends(victim);
        EXPECT_TRUE(ended) << "a stopped process outlived the process that ended its tree";
        if (!ended) kill(victim, SIGKILL), ends(victim);
      } else {
        // The guardian was reaped before the ender's exit: nothing kills
        // the victims from here on.
        EXPECT_EQ(waitpid(victim, nullptr, WNOHANG), 0) << "killed although the end was over";
        kill(victim, SIGKILL);
        EXPECT_TRUE(ends(victim));
      }
    }
  }
}

// The victims of the group kill's test, for its alarm.
pid_t group_victims[3];

// A terminal's or a process manager's SIGKILL to the program's whole
// process group, in the middle of a tree's end: the processes stopped for
// it, each in a group of its own as a check's are, are still killed. Run
// in a process of its own that takes in what the "program" leaves behind
// (a subreaper), so that it can wait for them; exit 0 when each ended by
// SIGKILL.
int group_kill_trial() {
  prctl(PR_SET_CHILD_SUBREAPER, 1);
  // A hang ends the trial, and the victims with it (its own children by
  // then, unreaped: their numbers are theirs).
  signal(SIGALRM, [](int) {
    for (pid_t v : group_victims)
      if (v > 0) kill(v, SIGKILL);
    _exit(2);
  });
  alarm(120);
  int told[2];
  if (pipe(told) != 0) return 3;
  const pid_t program = fork();
  if (program == 0) {
    setpgid(0, 0);
    pid_t victims[3];
    for (pid_t& v : victims) {
      v = fork();
      if (v == 0) {
        setpgid(0, 0);
        for (;;) pause();
      }
      setpgid(v, v);
      kill(v, SIGSTOP);
    }
    tree_end_guard guard;
    for (pid_t v : victims) guard.tell(v, start_of(v));
    if (write(told[1], victims, sizeof victims) != sizeof victims) _exit(3);
    for (;;) pause();
  }
  setpgid(program, program);
  if (program < 0 || read(told[0], group_victims, sizeof group_victims) != sizeof group_victims) return 3;
  kill(-program, SIGKILL);
  // Once the program is reaped, what it left is this process's.
  if (waitpid(program, nullptr, 0) != program) return 3;
  int bad = 0;
  for (pid_t& v : group_victims) {
    int status = 0;
    if (waitpid(v, &status, 0) != v) return 3;
    if (!WIFSIGNALED(status) || WTERMSIG(status) != SIGKILL) bad = 1;
    v = 0;
  }
  // The guardian ends after its kills.
  while (wait(nullptr) > 0) {
  }
  return bad;
}

TEST(TreeEndGuard, AKillOfTheEndingProcesssGroupLeavesItsGuardianToKill) {
  const pid_t trial = fork();
  if (trial == 0) _exit(group_kill_trial());
  int status = 0;
  ASSERT_EQ(waitpid(trial, &status, 0), trial);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_NE(WEXITSTATUS(status), 2) << "a stopped process outlived the group's kill";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// A process is read by its number, and signalled by it only while that
// number is still the process that was read.
TEST(ProcessByNumber, IsSignalledOnlyWhileItsStartIsTheOneRead) {
  int parent = 0;
  unsigned long long start = 0;
  ASSERT_TRUE(process_parent_start(getpid(), &parent, &start));
  EXPECT_EQ(parent, getppid());
  unsigned long long read_start = 0;
  FILE* f = fopen("/proc/self/stat", "r");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(fscanf(f, "%*d (%*[^)]) %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %*u %*u %*d %*d %*d %*d %*d %*d %llu",
                   &read_start),
            1);
  fclose(f);
  EXPECT_EQ(start, read_start);

  const answering_child child = start_answering();
  ASSERT_GT(child.pid, 0);
  const unsigned long long child_start = start_of(child.pid);
  ASSERT_TRUE(process_parent_start(child.pid, &parent, &start));
  EXPECT_EQ(parent, getpid());
  // Another start: the number went to another process since.
  signal_process(-1, child.pid, child_start + 1, SIGUSR1);
  EXPECT_EQ(ask(child), '0') << "signalled by a number no longer its own";
  signal_process(-1, child.pid, child_start, SIGUSR1);
  EXPECT_EQ(ask(child), '1') << "not signalled by its own number";
  signal_process(-1, child.pid, child_start, SIGKILL);
  EXPECT_TRUE(ends(child.pid));
  close(child.line);
  EXPECT_FALSE(process_parent_start(child.pid, &parent, &start)) << "a process gone was read";
}

}  // namespace
