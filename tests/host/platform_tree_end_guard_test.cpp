// The guard over a tree's end: what it was told of is killed when the
// process ending the tree dies before the end is over, and only then.
#include "platform/platform_tree_end_guard.h"

#include <gtest/gtest.h>

#include <csignal>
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

// Whether the child has ended (and is reaped here), within a bound only a
// hang reaches.
bool ends(pid_t pid) {
  for (int i = 0; i < 2000; ++i) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) return true;
    usleep(10000);
  }
  return false;
}

TEST(TreeEndGuard, KillsWhatItWasToldOfOnlyWhenTheEndingProcessDies) {
  struct row {
    const char* what;
    bool dies;
  };
  for (const row& r : {row{"the end is over", false}, row{"the ending process dies first", true}}) {
    SCOPED_TRACE(r.what);
    // More than one: each is told whole.
    const pid_t victims[] = {stopped_child(), stopped_child(), stopped_child()};
    const pid_t ender = fork();
    if (ender == 0) {
      {
        tree_end_guard guard;
        for (pid_t victim : victims) guard.tell(victim);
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

}  // namespace
