// Watched children and the self watch: a child that ends by itself, one
// that crashes, one whose group grows past its memory budget, uses more
// than its CPU time or makes no progress, the lines it writes and the
// input it is fed, its process group and its death, with its group, with
// the parent; the self watch over this process's own size, CPU time and
// progress. A small program (tools/watched_child_probe.cpp) plays the
// child. No assertion depends on how long anything took: the CPU budgets
// are reached by CPU work, a stall only by a child that waits, and the
// stall bounds of children that work are far from what a busy machine
// would make of them.
#include "platform/platform_self_watch.h"
#include "platform/platform_watched_child.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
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
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  const size_t close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

bool stops_running(int pid) {
  for (int i = 0; i < 2000 && runs(pid); ++i) usleep(10000);
  return !runs(pid);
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
      // CPU time, its own or its group's, and what it reaped of them.
      {{"spin"}, budgets(1, 4096, 4096, "ready", 10), child_end::over_cpu, SIGKILL, {"ready"}},
      {{"spin-child"}, budgets(1, 4096, 4096, "ready", 10), child_end::over_cpu, SIGKILL, {"ready"}},
      {{"spin-reaped"}, budgets(1, 4096, 4096, "ready", 60), child_end::over_cpu, SIGKILL, {"ready"}},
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

// Its memory is its whole group's: a grandchild that grows is seen, also
// when its own parent has ended; and the kill takes the grandchild too.
TEST(WatchedChild, TheGroupGrowsAsOne) {
  for (const char* mode : {"grow-child", "grow-orphan"}) {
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

TEST(ProcessGroupUse, CountsEveryProcessOfTheGroup) {
  watched_child* child = watched_child_start({probe, "group"}, "", budgets(600, 4096, 4096));
  std::vector<int> children;
  for (int i = 0; i < 3000 && (children.empty() || children_of(children[0]).empty()); ++i) {
    children = children_of(getpid());
    usleep(10000);
  }
  ASSERT_EQ(children.size(), 1u);
  const group_use use = process_group_use(children[0]);
  EXPECT_EQ(use.processes, 2);
  EXPECT_GT(use.mb, process_memory_mb(children[0]));
  EXPECT_GE(use.cpu_seconds, 0);
  watched_child_free(child);
  EXPECT_EQ(process_group_use(-1).processes, 0);
  // This process leads no group of its own here: nothing of it counts.
  EXPECT_EQ(process_group_use(int(getpid())).processes, getpgrp() == getpid() ? 1 : 0);
}

// Past a budget the whole group goes, not only the child.
TEST(WatchedChild, TheKillTakesTheWholeGroup) {
  const child_outcome out = run({"group"}, budgets(600, 4096, 4096, "ready", 3));
  EXPECT_EQ(out.end, child_end::stalled);
  ASSERT_EQ(out.lines.size(), 1u);
  const int grandchild = std::atoi(out.lines[0].c_str());
  ASSERT_GT(grandchild, 0);
  EXPECT_TRUE(stops_running(grandchild));
}

// A parent killed outright takes its checked child with it, and what that
// child started: nothing is left to run on without a watch.
TEST(WatchedChild, ItDiesWithItsParent) {
  const std::string mode = "parent";
  char* const argv[] = {const_cast<char*>(probe.c_str()), const_cast<char*>(mode.c_str()), nullptr};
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
  kill(parent, SIGKILL);
  int status = 0;
  waitpid(parent, &status, 0);
  EXPECT_TRUE(stops_running(children[0]));
  EXPECT_TRUE(stops_running(grandchildren[0])) << "the grandchild outlived the parent";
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
  for (int i = 0; i < 3000 && !children_of(getpid()).empty(); ++i) usleep(10000);
  EXPECT_TRUE(children_of(getpid()).empty()) << "not reaped";
}

TEST(ProcessMemory, ThisProcessAndAnother) {
  const double own = process_memory_mb(0);
  EXPECT_GT(own, 1);
  EXPECT_EQ(process_memory_mb(-5), -1);
  // 64 MB touched shows.
  std::vector<char> block(size_t(64) << 20, 1);
  EXPECT_GT(process_memory_mb(int(getpid())), own + 48);
}

// ---- The self watch ----------------------------------------------------------

std::atomic<int> ends{0};
void count_end(int status) {
  EXPECT_EQ(status, 1);
  ends.fetch_add(1);
}

bool ended_within(double seconds) {
  for (int i = 0; i < seconds * 100 && !ends.load(); ++i) usleep(10000);
  return ends.load() > 0;
}

self_watch_setup self_budgets(double cpu_seconds, double growth_mb, double stall_seconds = 600) {
  self_watch_setup setup;
  setup.cpu_seconds = cpu_seconds;
  setup.stall_seconds = stall_seconds;
  setup.growth_mb = growth_mb;
  setup.what = "External shader slow";
  setup.then = "the program ends";
  setup.end = count_end;
  return setup;
}

TEST(SelfWatch, PastItsMemoryTheProgramEnds) {
  log_capture log;
  ends = 0;
  const double before = process_memory_mb(0);
  ASSERT_EQ(self_watch_start(self_budgets(600, 64)), 1);
  std::vector<char> block(size_t(160) << 20, 1);
  EXPECT_TRUE(ended_within(300));
  self_watch_stop();
  EXPECT_EQ(ends.load(), 1);
  const std::string text = log.text();
  const std::string head = "External shader slow: more than 64 MB above the program's size before it (";
  const size_t at = text.find(head);
  ASSERT_NE(at, std::string::npos) << text;
  EXPECT_NE(text.find(" MB); the program ends\n"), std::string::npos) << text;
  // Its size before is this process's, as it was at the start.
  EXPECT_NEAR(std::atof(text.c_str() + at + head.size()), before, 2) << text;
}

// The work's CPU time, not the clock: this thread works until the end.
TEST(SelfWatch, PastItsCpuTimeTheProgramEnds) {
  log_capture log;
  ends = 0;
  ASSERT_EQ(self_watch_start(self_budgets(1, 4096, 60)), 1);
  volatile unsigned long n = 0;
  while (!ends.load() && n < 1000000000000UL) n = n + 1;
  self_watch_stop();
  EXPECT_EQ(ends.load(), 1);
  EXPECT_TRUE(log.has("External shader slow: more than 1 s of CPU time; the program ends")) << log.text();
}

// The thread that started it does nothing more: a hang, whatever the
// process's other threads do.
TEST(SelfWatch, WithoutProgressTheProgramEnds) {
  log_capture log;
  ends = 0;
  std::atomic<bool> done{false};
  std::thread busy([&] {
    volatile unsigned long n = 0;
    while (!done.load()) n = n + 1;
  });
  ASSERT_EQ(self_watch_start(self_budgets(600, 4096, 1)), 1);
  EXPECT_TRUE(ended_within(300));
  done = true;
  busy.join();
  self_watch_stop();
  EXPECT_EQ(ends.load(), 1);
  EXPECT_TRUE(log.has("External shader slow: no progress for 1 s; the program ends")) << log.text();
}

TEST(SelfWatch, StoppedWithinItsBudgetsNothingEnds) {
  log_capture log;
  ends = 0;
  ASSERT_EQ(self_watch_start(self_budgets(600, 4096)), 1);
  EXPECT_EQ(self_watch_running(), 1);
  usleep(50000);
  self_watch_stop();
  EXPECT_EQ(self_watch_running(), 0);
  EXPECT_EQ(ends.load(), 0);
  EXPECT_EQ(log.text(), "");
}

}  // namespace
