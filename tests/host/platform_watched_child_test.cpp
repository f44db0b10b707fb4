// Watched children: a child that ends by itself, one that crashes, one
// whose tree grows past its memory budget, uses more than its CPU time or
// makes no progress, the lines it writes and the input it is fed, the processes it starts (in its group, or in a group or
// session of their own) and their end, with it, with the parent, by a
// fault or after it; the CPU ledger over the tree's readings. A small
// program (tools/watched_child_probe.cpp) plays the child. No assertion depends on how long anything took: the CPU budgets
// are reached by CPU work, a stall only by a child that waits, and the
// stall bounds of children that work are far from what a busy machine
// would make of them.
#include "platform/platform_cpu_wait.h"
#include "platform/platform_process_tree.h"
#include "platform/platform_watched_child.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <random>
#include <sched.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "support/child_processes.h"
#include "support/log_capture.h"

namespace {

const std::string probe = WATCHED_CHILD_PROBE_PATH;

child_outcome run(std::vector<std::string> args, const child_budgets& budgets, std::string input = "") {
  args.insert(args.begin(), probe);
  watched_child* child = watched_child_start(std::move(args), std::move(input), budgets);
  EXPECT_NE(child, nullptr);
  child_outcome out;
  // Every child here ends within its budgets' bound; the wait only keeps
  // a broken watch from hanging the test.
  EXPECT_TRUE(watched_child_wait(child, 300, &out)) << "the child never ended";
  watched_child_free(child);
  return out;
}

child_budgets budgets(double cpu_seconds, double early_mb, double growth_mb, const char* base = "ready",
                      double stall_seconds = 600) {
  child_budgets b;
  b.cpu_seconds = cpu_seconds;
  b.stall_seconds = stall_seconds;
  b.early_mb = early_mb;
  b.growth_mb = growth_mb;
  b.base_line = base;
  return b;
}

// A process is gone, or a zombie nobody has reaped yet: it runs no more.
bool runs(int pid) {
  const std::string line = proc_file("/proc/" + std::to_string(pid) + "/stat");
  const size_t close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

bool stops_running(int pid) {
  for (int i = 0; i < 2000 && runs(pid); ++i) usleep(10000);
  return !runs(pid);
}

// Starts the probe as MODE, unwatched, and reads the first line it says
// (only that: what it starts holds its output open while it runs). 0 where
// it could not start.
pid_t start_probe_saying(const char* mode, std::string* said) {
  int out[2];
  if (pipe(out) != 0) return 0;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  char* const argv[] = {const_cast<char*>(probe.c_str()), const_cast<char*>(mode), nullptr};
  pid_t child = 0;
  if (posix_spawn(&child, probe.c_str(), &actions, nullptr, argv, environ) != 0) child = 0;
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  char c = 0;
  while (child && read(out[0], &c, 1) == 1 && c != '\n') *said += c;
  close(out[0]);
  return child;
}

TEST(WatchedChild, HowItEnded) {
  struct row {
    std::vector<std::string> args;
    child_budgets budgets;
    child_end end;
    int code;
    std::vector<std::string> lines;
  };
  const row rows[] = {
      {{"say", "0", "ready", "ok"}, budgets(600, 4096, 4096), child_end::exited, 0, {"ready", "ok"}},
      {{"say", "3"}, budgets(600, 4096, 4096), child_end::exited, 3, {}},
      {{"segv"}, budgets(600, 4096, 4096), child_end::signalled, SIGSEGV, {"ready"}},
      {{"abort"}, budgets(600, 4096, 4096), child_end::signalled, SIGABRT, {"ready"}},
      // 64 MB above its size at "ready"; the growth goes on to 4 GB.
      {{"grow"}, budgets(600, 4096, 64), child_end::over_memory, SIGKILL, {"ready"}},
      // Before the base line the early bound holds, and so it does for a
      // child that wrote it but never stopped to be measured.
      {{"grow-unstopped"}, budgets(600, 64, 4096, "never"), child_end::over_memory, SIGKILL, {"ready"}},
      {{"grow-unstopped"}, budgets(600, 64, 4096), child_end::over_memory, SIGKILL, {"ready"}},
      // CPU time, its own or its tree's, and what it reaped of them or
      // what ended unreaped.
      {{"spin"}, budgets(1, 4096, 4096, "ready", 10), child_end::over_cpu, SIGKILL, {"ready"}},
      {{"spin-child"}, budgets(1, 4096, 4096, "ready", 10), child_end::over_cpu, SIGKILL, {"ready"}},
      {{"spin-setsid"}, budgets(1, 4096, 4096, "ready", 10), child_end::over_cpu, SIGKILL, {"ready"}},
      {{"spin-reaped"}, budgets(1, 4096, 4096, "ready", 60), child_end::over_cpu, SIGKILL, {"ready"}},
      {{"spin-unwaited"}, budgets(1, 4096, 4096, "ready", 10), child_end::over_cpu, SIGKILL, {"ready"}},
      // A child that uses no CPU time is hung.
      {{"sleep"}, budgets(600, 4096, 4096, "ready", 3), child_end::stalled, SIGKILL, {"ready"}},
      // A program that cannot be run ends as exec's failure does.
      {{"/nonexistent/program"}, budgets(600, 4096, 4096), child_end::exited, 127, {}},
  };
  for (const row& r : rows) {
    std::vector<std::string> args = r.args;
    std::string shown;
    for (const std::string& a : args) shown += a + " ";
    SCOPED_TRACE(shown);
    child_outcome out;
    if (args[0][0] == '/') {
      watched_child* child = watched_child_start(args, "", r.budgets);
      ASSERT_TRUE(watched_child_wait(child, 300, &out));
      watched_child_free(child);
    } else {
      out = run(args, r.budgets);
    }
    EXPECT_EQ(out.end, r.end);
    EXPECT_EQ(out.code, r.code);
    EXPECT_EQ(out.lines, r.lines);
    if (r.end == child_end::over_cpu) {
      EXPECT_GT(out.cpu_seconds, 1);
    }
    if (r.end == child_end::over_memory) {
      EXPECT_GT(out.peak_mb, out.limit_mb);
      if (r.args[0] == "grow" && r.budgets.base_line == "ready") {
        EXPECT_GT(out.base_mb, 0);
        EXPECT_DOUBLE_EQ(out.limit_mb, out.base_mb + 64);
      } else {
        EXPECT_EQ(out.base_mb, -1);
        EXPECT_DOUBLE_EQ(out.limit_mb, 64);
      }
    }
  }
}

// The base is its size while it stands still after the base line: what it
// does next is not counted in it, however late the watch gets to look.
TEST(WatchedChild, TheBaseIsItsSizeWhileItStandsStill) {
  const child_outcome out = run({"grow-measured"}, budgets(600, 4096, 64));
  EXPECT_EQ(out.end, child_end::over_memory);
  ASSERT_EQ(out.lines.size(), 2u);
  ASSERT_TRUE(out.lines[0].starts_with("size "));
  const double own_mb = std::atof(out.lines[0].c_str() + 5) / 1024;
  EXPECT_NEAR(out.base_mb, own_mb, 1.0);
  EXPECT_DOUBLE_EQ(out.limit_mb, out.base_mb + 64);
}

// From the base on the kernel bounds the child's data: its data then, the
// growth and a margin. An allocation past that is refused however fast it
// comes, and the fault that follows ends the child as over its budget,
// whether the refusal is its last error or its data stands at the bound;
// a fault of another cause under the bound is a crash.
TEST(WatchedChild, TheKernelBoundsItsDataFromTheBase) {
  struct row {
    const char* mode;
    bool refused;
    int code;  // of a fault that was no refusal
  };
  const row rows[] = {
      {"burst", true, 0},       // 1 GB at once, aborts
      {"burst-segv", true, 0},  // the same, a fault of its own
      {"reserve", true, 0},     // untouched blocks up to the bound, errno cleared
      {"abort-stopped", false, SIGABRT},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.mode);
    const child_outcome out = run({r.mode}, budgets(600, 4096, 64));
    ASSERT_EQ(out.lines.size(), 2u);
    ASSERT_TRUE(out.lines[0].starts_with("data "));
    EXPECT_EQ(out.lines[1], "ready") << "the child's word to its watch is no line of its";
    const double data_mb = std::atof(out.lines[0].c_str() + 5) / 1024;
    EXPECT_NEAR(out.data_limit_mb, data_mb + 64 + child_data_margin_mb, 1.0);
    EXPECT_EQ(out.refused, r.refused);
    if (r.refused) {
      EXPECT_EQ(out.end, child_end::over_memory);
      EXPECT_LT(out.peak_mb, out.limit_mb) << "it took what was refused";
    } else {
      EXPECT_EQ(out.end, child_end::signalled);
      EXPECT_EQ(out.code, r.code);
    }
  }
}

// Its standard input gets the bytes whole, more than a pipe holds at once,
// and is closed after them.
TEST(WatchedChild, TheInputReachesItWhole) {
  std::string input(300000, 0);
  unsigned long sum = 0;
  for (size_t i = 0; i < input.size(); ++i) sum += uint8_t(input[i] = char(i * 7 + i / 1000));
  const child_outcome out = run({"read"}, budgets(600, 4096, 4096), input);
  EXPECT_EQ(out.end, child_end::exited);
  EXPECT_EQ(out.lines, std::vector<std::string>{"got 300000 " + std::to_string(sum)});
}

// A child that never reads its input still ends as it ends.
TEST(WatchedChild, InputNobodyReadsIsLetGo) {
  const child_outcome out = run({"say", "0", "done"}, budgets(600, 4096, 4096), std::string(1 << 20, 'x'));
  EXPECT_EQ(out.end, child_end::exited);
  EXPECT_EQ(out.lines, std::vector<std::string>{"done"});
}

TEST(WatchedChild, LinesAreKeptWithinTheirBounds) {
  const child_outcome out = run({"spam"}, budgets(600, 4096, 4096));
  ASSERT_EQ(out.lines.size(), child_lines_max);
  EXPECT_EQ(out.lines[0], std::string(child_line_max, 'x'));
  EXPECT_EQ(out.lines[1], "line 0");
  EXPECT_EQ(out.lines.back(), "line " + std::to_string(child_lines_max - 2));
}

// It has its three standard streams and nothing else of the parent's,
// even what the parent opened for itself without closing it on exec.
TEST(WatchedChild, ItHasTheStandardStreamsAlone) {
  const int kept = open("/dev/null", O_RDONLY);
  ASSERT_GE(kept, 0);
  const child_outcome out = run({"fds"}, budgets(600, 4096, 4096));
  close(kept);
  EXPECT_EQ(out.end, child_end::exited);
  EXPECT_EQ(out.lines, std::vector<std::string>{"0 1 2"});
}

// It starts as a program started afresh does: nothing the parent ignores
// or blocks (the watch's thread blocks SIGPIPE) is ignored or blocked in
// it, but for the terminal's two signals, which must not stop a group that
// is never the foreground (SIGTTIN, SIGTTOU: bits 20 and 21). And it takes
// in what its children leave behind from its start, also a program that
// never calls watched_child_enter.
TEST(WatchedChild, ItStartsWithTheSignalsOfANewProgram) {
  struct sigaction ignored {}, hangup_before {}, interrupt_before {};
  ignored.sa_handler = SIG_IGN;
  sigaction(SIGHUP, &ignored, &hangup_before);
  sigaction(SIGINT, &ignored, &interrupt_before);
  const child_outcome out = run({"signals"}, budgets(600, 4096, 4096));
  sigaction(SIGHUP, &hangup_before, nullptr);
  sigaction(SIGINT, &interrupt_before, nullptr);
  EXPECT_EQ(out.end, child_end::exited);
  EXPECT_EQ(out.lines, (std::vector<std::string>{"SigBlk:\t0000000000000000", "SigIgn:\t0000000000300000",
                                                 "subreaper 1"}));
}

// A child it reaped counts once: its time while it ran, then in what the
// child's reaper was told. The child says what it and the grandchild used:
// a sanitized child's own start takes some tenths, more on a busy machine.
TEST(WatchedChild, AReapedChildCountsOnce) {
  const child_outcome out = run({"spin-once"}, budgets(10, 4096, 4096, "ready", 60));
  EXPECT_EQ(out.end, child_end::exited);
  EXPECT_EQ(out.code, 0);
  ASSERT_EQ(out.lines.size(), 2u);
  double own = 0, reaped = 0;
  ASSERT_EQ(std::sscanf(out.lines[1].c_str(), "cpu %lf %lf", &own, &reaped), 2) << out.lines[1];
  EXPECT_GE(reaped, 1.45);
  // The kernel counts in ticks of 10 ms; the child's last steps after it
  // spoke are a few of them. Counted twice, the grandchild's 1.5 s would
  // show.
  EXPECT_GE(out.cpu_seconds, own + reaped - 0.05);
  EXPECT_LT(out.cpu_seconds, own + reaped + 0.5);
}

// Its memory is its whole tree's: a grandchild that grows is seen, also
// when its own parent has ended, or when it made a session or group of
// its own; and the kill takes the grandchild too.
TEST(WatchedChild, TheTreeGrowsAsOne) {
  for (const char* mode : {"grow-child", "grow-orphan", "grow-setsid", "grow-setpgid"}) {
    SCOPED_TRACE(mode);
    watched_child* child = watched_child_start({probe, mode}, "", budgets(600, 4096, 64));
    std::vector<int> members;
    child_outcome out;
    // The group as it was just before its end.
    for (int i = 0; i < 30000 && !watched_child_done(child, &out); ++i) {
      for (int pid : children_of(getpid())) {
        std::vector<int> found = {pid};
        for (int grandchild : children_of(pid)) found.push_back(grandchild);
        if (found.size() > 1) members = found;
      }
      usleep(10000);
    }
    watched_child_free(child);
    EXPECT_EQ(out.end, child_end::over_memory);
    EXPECT_GT(out.base_mb, 0);
    EXPECT_DOUBLE_EQ(out.limit_mb, out.base_mb + 64);
    EXPECT_GT(out.peak_mb, out.limit_mb);
    ASSERT_GE(members.size(), 2u) << "the grandchild was never seen under the child";
    for (int pid : members) EXPECT_TRUE(stops_running(pid)) << pid;
  }
}

TEST(ProcessTreeUse, CountsEveryProcessBelowIt) {
  for (const char* mode : {"group", "group-setsid"}) {
    SCOPED_TRACE(mode);
    watched_child* child = watched_child_start({probe, mode}, "", budgets(600, 4096, 4096));
    std::vector<int> children;
    for (int i = 0; i < 3000 && (children.empty() || children_of(children[0]).empty()); ++i) {
      children = children_of(getpid());
      usleep(10000);
    }
    ASSERT_EQ(children.size(), 1u);
    // The child alone read first: it may still be growing (its pages
    // touched after the fork), never shrinking, so the two together read
    // after it are more.
    const double child_alone = process_memory_mb(children[0]);
    const tree_use use = process_tree_use(children[0]);
    EXPECT_EQ(use.processes, 2);
    EXPECT_GT(use.mb, child_alone);
    EXPECT_GE(use.cpu_seconds, 0);
    const std::vector<tree_process> tree = process_tree(children[0]);
    ASSERT_EQ(tree.size(), 2u);
    EXPECT_EQ(tree[0].pid, children[0]);
    EXPECT_EQ(tree[1].parent, children[0]);
    EXPECT_GT(tree[1].start, 0u);
    // The grandchild waits and has reaped nothing.
    EXPECT_EQ(tree[1].reaped_cpu, 0);
    watched_child_free(child);
    // Its watch reaps it on its own: gone before the next is looked for.
    own_children_reaped();
  }
  EXPECT_EQ(process_tree_use(-1).processes, 0);
  EXPECT_TRUE(process_tree(-1).empty());
  // This test's own tree holds at least itself.
  const std::vector<tree_process> own = process_tree(int(getpid()));
  ASSERT_FALSE(own.empty());
  EXPECT_EQ(own[0].pid, int(getpid()));
  EXPECT_EQ(own[0].parent, int(getppid()));
  EXPECT_EQ(own[0].state, 'R');
}

// A process's children are trusted only once every thread of it has taken
// the stop: a stop sent is not yet a stop taken. It is ready while a thread
// of it runs or waits for a CPU, not while it sleeps, has stopped or has
// ended. Its name may hold what looks like a state.
TEST(ProcessTreeStop, StoppedOnceItHasTakenTheStopReadyWhileItRuns) {
  struct row {
    const char* what;
    const char* name;  // null: as forked
    bool spin;         // runs; else sleeps
    bool stop;         // sent SIGSTOP, and taken
    bool end;          // exited, not reaped
    bool stopped, ready;
  };
  const row rows[] = {
      {"sleeping", nullptr, false, false, false, false, false},
      {"stopped", nullptr, false, true, false, true, false},
      {"ended, unreaped", nullptr, false, false, true, true, false},
      {"sleeping, named like a stopped one", "x) T (", false, false, false, false, false},
      {"stopped, named like a sleeping one", "x) S (", false, true, false, true, false},
      {"spinning", nullptr, true, false, false, false, true},
      {"spinning, stopped", nullptr, true, true, false, true, false},
      {"sleeping, named like a ready one", "x) R (", false, false, false, false, false},
      {"spinning, named like a sleeping one", "x) S (", true, false, false, false, true},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      if (r.name) prctl(PR_SET_NAME, r.name);
      if (r.end) _exit(0);
      if (r.spin)
        for (;;) {
        }
      for (;;) pause();
    }
    struct killed_at_the_end {
      pid_t pid;
      ~killed_at_the_end() {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
      }
    } reaped{pid};
    if (r.name) {
      const std::string comm = "/proc/" + std::to_string(pid) + "/comm";
      for (int i = 0; i < 30000 && proc_file(comm) != std::string(r.name) + "\n"; ++i) usleep(1000);
      ASSERT_EQ(proc_file(comm), std::string(r.name) + "\n");
    }
    siginfo_t info{};
    if (r.stop) {
      kill(pid, SIGSTOP);
      ASSERT_EQ(waitid(P_PID, id_t(pid), &info, WSTOPPED | WNOWAIT), 0);
    }
    if (r.end) {
      ASSERT_EQ(waitid(P_PID, id_t(pid), &info, WEXITED | WNOWAIT), 0);
    }
    EXPECT_EQ(threads_stopped(pid), r.stopped);
    // A sleeping child is ready until it reaches its pause: it is looked
    // at until then.
    bool ready = threads_ready(pid);
    for (int i = 0; i < 30000 && ready && !r.ready; ++i) {
      usleep(1000);
      ready = threads_ready(pid);
    }
    EXPECT_EQ(ready, r.ready);
  }
}

// A process whose first thread has ended stands as a zombie while another
// thread of it runs on, and what it started is that thread's child: it is
// ended with it, though nothing read before the end knew of it.
TEST(ProcessTreeEnd, AProcessWhoseFirstThreadEndedIsEndedWithWhatItStarted) {
  std::string said;
  const pid_t child = start_probe_saying("first-thread-gone", &said);
  ASSERT_GT(child, 0);
  const int grandchild = std::atoi(said.c_str());
  ASSERT_GT(grandchild, 0) << said;
  // Its first thread gone: the process reads as a zombie.
  for (int i = 0; i < 2000 && runs(child); ++i) usleep(10000);
  ASSERT_FALSE(runs(child));
  tree_process root;
  root.pid = child;
  end_process_trees({root});
  const bool ended = stops_running(grandchild);
  if (!ended) kill(grandchild, SIGKILL);
  EXPECT_TRUE(ended) << "its grandchild ran on";
  int status = 0;
  pid_t reaped = 0;
  for (int i = 0; i < 2000 && (reaped = waitpid(child, &status, WNOHANG)) == 0; ++i) usleep(10000);
  if (reaped == 0) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
  }
  EXPECT_EQ(reaped, child) << "it ran on";
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
}

// A child kept from the CPU by other programs makes no progress, but is
// not stalled: only its own time counts to the stall bound, and the clock
// ends it at four times that. Here it spins at the idle priority on the
// core where threads of the test spin at the normal one, and gets next to
// nothing of it: a run of a few milliseconds some seconds apart, the
// kernel telling its wait only then. Its start, at the normal priority,
// ran with little wait.
TEST(WatchedChild, AChildKeptFromTheCpuIsEndedAtTheClocksBoundOnly) {
  cpu_set_t allowed;
  ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
  int core = 0;
  while (!CPU_ISSET(core, &allowed)) ++core;
  std::atomic<bool> done{false};
  std::vector<std::thread> spinners;
  for (int i = 0; i < 4; ++i)
    spinners.emplace_back([&] {
      cpu_set_t one;
      CPU_ZERO(&one);
      CPU_SET(core, &one);
      sched_setaffinity(0, sizeof one, &one);
      while (!done.load(std::memory_order_relaxed)) {
      }
    });
  const double stall = 2;
  watched_child* child = watched_child_start(
      {"/usr/bin/chrt", "--idle", "0", "/usr/bin/taskset", "-c", std::to_string(core), "/bin/sh", "-c",
       "while :; do :; done"},
      "", budgets(600, 4096, 4096, "", stall));
  ASSERT_NE(child, nullptr);
  child_outcome out;
  EXPECT_TRUE(watched_child_wait(child, 300, &out)) << "the child never ended";
  watched_child_free(child);
  done.store(true);
  for (std::thread& spinner : spinners) spinner.join();
  EXPECT_EQ(out.end, child_end::stalled);
  EXPECT_GE(out.seconds, own_time_cap_times * stall) << "ended by the clock before the cap";
  // Next to nothing: its start, at the normal priority, may itself have
  // been a progress on a loaded machine.
  EXPECT_LT(out.cpu_seconds, 0.1 * out.seconds) << "the child was not kept from the CPU";
}

// Past a budget the whole tree goes, not only the child: also what left
// its group.
TEST(WatchedChild, TheKillTakesTheWholeTree) {
  for (const char* mode : {"group", "group-setsid"}) {
    SCOPED_TRACE(mode);
    const child_outcome out = run({mode}, budgets(600, 4096, 4096, "ready", 3));
    EXPECT_EQ(out.end, child_end::stalled);
    ASSERT_EQ(out.lines.size(), 1u);
    const int grandchild = std::atoi(out.lines[0].c_str());
    ASSERT_GT(grandchild, 0);
    EXPECT_TRUE(stops_running(grandchild));
  }
}

// A child that ends by itself, leaving a helper of a session of its own
// behind (handed up to init), does not leave it running.
TEST(WatchedChild, WhatItLeavesBehindEnds) {
  const child_outcome out = run({"left-behind"}, budgets(600, 4096, 4096));
  EXPECT_EQ(out.end, child_end::exited);
  EXPECT_EQ(out.code, 0);
  ASSERT_EQ(out.lines.size(), 2u);
  const int grandchild = std::atoi(out.lines[0].c_str());
  ASSERT_GT(grandchild, 0);
  EXPECT_TRUE(stops_running(grandchild));
}

// Without a watch: its own end, by watched_child_exit or by a fault, ends
// what it started first, whatever session that made, and what that
// started in turn.
TEST(WatchedChild, ItsOwnEndTakesWhatItStarted) {
  struct row {
    const char* mode;
    bool signalled;
    int code;
  };
  for (const row r : {row{"exit-setsid", false, 0}, row{"abort-setsid", true, SIGABRT}}) {
    SCOPED_TRACE(r.mode);
    // Its first line only: the grandchild holds the pipe open while it runs.
    std::string said;
    const pid_t child = start_probe_saying(r.mode, &said);
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_EQ(WIFSIGNALED(status), r.signalled);
    EXPECT_EQ(r.signalled ? WTERMSIG(status) : WEXITSTATUS(status), r.code);
    int grandchild = 0, below = 0;
    ASSERT_EQ(std::sscanf(said.c_str(), "%d %d", &grandchild, &below), 2) << said;
    // One left running is ended here, so that it holds no output open.
    for (int pid : {grandchild, below}) {
      if (stops_running(pid)) continue;
      ADD_FAILURE() << pid << (pid == below ? ", the grandchild's own child," : "") << " ran on";
      kill(pid, SIGKILL);
    }
  }
}

// A parent killed outright takes its checked child with it, and what that
// child started, also in a session of its own: nothing is left to run on
// without a watch.
TEST(WatchedChild, ItDiesWithItsParent) {
  for (const char* child_mode : {"group", "group-setsid"}) {
    SCOPED_TRACE(child_mode);
    const std::string mode = "parent";
    char* const argv[] = {const_cast<char*>(probe.c_str()), const_cast<char*>(mode.c_str()),
                          const_cast<char*>(child_mode), nullptr};
    pid_t parent = 0;
    ASSERT_EQ(posix_spawn(&parent, probe.c_str(), nullptr, nullptr, argv, environ), 0);
    std::vector<int> children, grandchildren;
    for (int i = 0; i < 3000 && grandchildren.empty(); ++i) {
      children = children_of(parent);
      if (children.size() == 1) grandchildren = children_of(children[0]);
      if (grandchildren.empty()) usleep(10000);
    }
    ASSERT_EQ(children.size(), 1u);
    ASSERT_EQ(grandchildren.size(), 1u);
    // While the parent lives, so does what the child started.
    EXPECT_TRUE(runs(grandchildren[0]));
    kill(parent, SIGKILL);
    int status = 0;
    waitpid(parent, &status, 0);
    EXPECT_TRUE(stops_running(children[0]));
    EXPECT_TRUE(stops_running(grandchildren[0])) << "the grandchild outlived the parent";
  }
}

// The ledger over a tree's readings: each process's time counted once,
// what ended kept, a number taken again by another process told apart.
TEST(CpuLedger, CountsEachSecondOnce) {
  const auto at = [](int pid, int parent, double own, double reaped = 0, unsigned long long start = 100) {
    tree_process p;
    p.pid = pid;
    p.parent = parent;
    p.start = start;
    p.own_cpu = own;
    p.reaped_cpu = reaped;
    return p;
  };
  const auto being_reaped = [](tree_process p) {
    p.state = 'X';
    return p;
  };
  struct row {
    const char* what;
    std::vector<std::vector<tree_process>> readings;
    double seconds;
  };
  const row rows[] = {
      {"first sight counts whole", {{at(10, 1, 1.0, 0.5), at(11, 10, 0.25)}}, 1.75},
      {"growth counts once", {{at(10, 1, 1.0)}, {at(10, 1, 1.5)}, {at(10, 1, 1.5)}}, 1.5},
      {"a reaped child moves into its reaper's count",
       {{at(10, 1, 0.1), at(11, 10, 0.6)}, {at(10, 1, 0.1, 0.7)}}, 0.8},
      {"an unreaped child keeps what it used", {{at(10, 1, 0.1), at(11, 10, 0.6)}, {at(10, 1, 0.1)}}, 0.7},
      {"what ended moves to its nearest ancestor still here",
       {{at(10, 1, 0), at(11, 10, 0.1), at(12, 11, 0.2), at(13, 12, 0.3)}, {at(10, 1, 0), at(11, 10, 0.1, 0.55)}},
       0.65},
      {"with none, to the root", {{at(10, 1, 0), at(12, 99, 0.2)}, {at(10, 1, 0, 0.25)}}, 0.25},
      {"a number taken again is another process",
       {{at(10, 1, 0), at(11, 10, 0.5, 0, 100)}, {at(10, 1, 0), at(11, 10, 0.2, 0, 200)}}, 0.7},
      {"never less", {{at(10, 1, 0.5, 0.5)}, {at(10, 1, 0.4, 0.25)}}, 1.0},
      {"the root gone", {{at(10, 1, 0.5), at(11, 10, 0.5)}, {}}, 1.0},
      // A reading is not one instant: the reaper read before the reap, the
      // child looked for after it.
      {"a reaper read before its reap has the child in its next count",
       {{at(10, 1, 0.1), at(11, 10, 1.4)}, {at(10, 1, 0.1)}, {at(10, 1, 0.1, 1.5)}}, 1.6},
      {"a child being reaped may be in its reaper's count already",
       {{at(10, 1, 0.1), at(11, 10, 1.4)}, {at(10, 1, 0.1, 1.5), being_reaped(at(11, 10, 1.5))},
        {at(10, 1, 0.1, 1.5)}},
       1.6},
      {"a child nobody waited for does not hide a later one",
       {{at(10, 1, 0), at(11, 10, 0.4)}, {at(10, 1, 0)}, {at(10, 1, 0)}, {at(10, 1, 0, 0.3)}}, 0.7},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    cpu_ledger ledger;
    double last = 0;
    for (const std::vector<tree_process>& reading : r.readings) {
      const double total = cpu_ledger_add(&ledger, reading);
      EXPECT_GE(total, last);
      EXPECT_DOUBLE_EQ(total, ledger.seconds);
      last = total;
    }
    EXPECT_NEAR(last, r.seconds, 1e-9);
    EXPECT_EQ(ledger.last.size(), r.readings.back().size());
  }
}

// The processes running with this command line, zombies left out.
std::vector<int> running_as(const std::vector<std::string>& args) {
  std::string wanted;
  for (const std::string& a : args) wanted += a + '\0';
  std::vector<int> found;
  DIR* proc = opendir("/proc");
  if (!proc) return found;
  while (const dirent* e = readdir(proc)) {
    const int pid = std::atoi(e->d_name);
    if (pid <= 0) continue;
    if (proc_file("/proc/" + std::to_string(pid) + "/cmdline") == wanted && runs(pid)) found.push_back(pid);
  }
  closedir(proc);
  return found;
}

// A tree that moves while it is ended (each of its processes starts the
// next in a session of its own and ends) is ended whole: none is left to
// go on hopping. A hop caught inside fork() when it is stopped is the case
// that matters: its child appears only as the fork returns.
TEST(WatchedChild, ATreeThatMovesIsEndedWhole) {
  // What escapes the end comes here rather than to init: found for sure,
  // whatever pid it took, and ended here, never left to hold the test's
  // output open.
  ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  struct subreaper_for_this_test {
    ~subreaper_for_this_test() { prctl(PR_SET_CHILD_SUBREAPER, 0); }
  } until_the_end;
  const std::vector<std::string> args = {probe, "hop", "hop-" + std::to_string(getpid())};
  watched_child* child = watched_child_start(args, "", budgets(600, 4096, 4096));
  std::vector<int> root;
  for (int i = 0; i < 3000 && root.empty(); ++i) {
    root = own_children();
    if (root.empty()) usleep(10000);
  }
  ASSERT_EQ(root.size(), 1u);
  // A few hops made: the one running now is no longer the first.
  std::vector<int> seen;
  for (int i = 0; i < 3000 && seen.size() < 4; ++i) {
    for (int pid : running_as(args))
      if (std::find(seen.begin(), seen.end(), pid) == seen.end()) seen.push_back(pid);
    usleep(1000);
  }
  EXPECT_GE(seen.size(), 4u);
  watched_child_free(child);
  // The watch reaps the root once the tree has ended.
  const auto root_unreaped = [&] {
    const std::vector<int> now = own_children();
    return std::find(now.begin(), now.end(), root[0]) != now.end();
  };
  for (int i = 0; i < 6000 && root_unreaped(); ++i) usleep(10000);
  ASSERT_FALSE(root_unreaped());
  std::vector<int> escaped;
  for (int pid : own_children())
    if (pid != root[0] && runs(pid)) escaped.push_back(pid);
  EXPECT_TRUE(escaped.empty()) << escaped.size() << " hop on";
  // Whatever is here now is this test's to end and reap: escaped hops, and
  // the root's unreaped hops handed on when it ended.
  for (int i = 0; i < 1000; ++i) {
    bool left = false;
    for (int pid : own_children()) {
      if (pid == root[0]) continue;
      left = true;
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, WNOHANG);
    }
    if (!left) break;
    usleep(1000);
  }
  EXPECT_TRUE(own_children_reaped());
}

// The parent ended at random moments of its child's life: before the
// exec, while the child forks its helpers, while it stands stopped for its
// base, while the watch stops its tree to end it; by SIGKILL from inside
// or outside, or by its own quick exit. Nothing of the child's tree is
// left, running or stopped. The seed is in the trace.
TEST(WatchedChild, NothingOfItOutlivesItsParentAtAnyMoment) {
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  const auto up_to = [&](long n) { return long(random() % unsigned(n)); };
  const std::string token = "ending-" + std::to_string(getpid());
  for (int round = 0; round < 50; ++round) {
    const std::string how = round % 2 ? "exit" : "kill";
    // Its exit kills the group, a helper's helper too; a kill leaves the
    // group to the death signals of the child and of what it forked.
    const std::vector<std::string> tree = {probe, "helper", token, how == "exit" ? "2" : "1"};
    // Half the frees come within the child's first 2 ms: before its exec.
    const std::string free_after = std::to_string(up_to(4) == 0 ? -1 : up_to(2) ? up_to(2000) : up_to(20000));
    const std::string end_after = std::to_string(up_to(3000));
    const bool killed_from_outside = round % 4 == 2;
    SCOPED_TRACE("round " + std::to_string(round) + ": " + how + " " + free_after + " " + end_after +
                 (killed_from_outside ? " killed from outside" : ""));
    char* const argv[] = {const_cast<char*>(probe.c_str()), const_cast<char*>("ending"), const_cast<char*>(how.c_str()),
                          const_cast<char*>(token.c_str()), const_cast<char*>(free_after.c_str()),
                          const_cast<char*>(end_after.c_str()), nullptr};
    pid_t parent = 0;
    ASSERT_EQ(posix_spawn(&parent, probe.c_str(), nullptr, nullptr, argv, environ), 0);
    if (killed_from_outside) {
      usleep(useconds_t(up_to(20000)));
      kill(parent, SIGKILL);
    }
    ASSERT_EQ(waitpid(parent, nullptr, 0), parent);
    // The child, its helper, or the child caught before its exec (a copy
    // of the parent, by its command line). They end as the kernel gets to
    // them: waited for, within a bound only a hang reaches.
    const std::vector<std::string> copy(argv, argv + 6);
    const auto still_there = [&] {
      std::vector<int> found = running_as(tree);
      for (int pid : running_as(copy)) found.push_back(pid);
      return found;
    };
    std::vector<int> left = still_there();
    for (int i = 0; i < 2000 && !left.empty(); ++i) {
      usleep(10000);
      left = still_there();
    }
    EXPECT_TRUE(left.empty()) << left.size() << " left, the first " << left[0];
    for (int pid : left) kill(pid, SIGKILL);
  }
}

// Let go of while it runs: the free returns at once, and the watch kills
// and reaps it on its own.
TEST(WatchedChild, FreedWhileItRuns) {
  watched_child* child = watched_child_start({probe, "sleep"}, "", budgets(600, 4096, 4096));
  std::vector<int> children;
  for (int i = 0; i < 3000 && children.empty(); ++i) {
    children = children_of(getpid());
    if (children.empty()) usleep(10000);
  }
  ASSERT_EQ(children.size(), 1u);
  EXPECT_FALSE(watched_child_done(child, nullptr));
  watched_child_free(child);
  EXPECT_TRUE(stops_running(children[0]));
  EXPECT_TRUE(own_children_reaped()) << "not reaped";
}

TEST(ProcessMemory, ThisProcessAndAnother) {
  const double own = process_memory_mb(0);
  EXPECT_GT(own, 1);
  EXPECT_EQ(process_memory_mb(-5), -1);
  // 64 MB touched shows.
  std::vector<char> block(size_t(64) << 20, 1);
  EXPECT_GT(process_memory_mb(int(getpid())), own + 48);
}

}  // namespace
