// The process's threads' waits for a CPU: the most any one thread waited
// between two readings, and the readings of this process's own threads;
// the share of a CPU one thread is given just now.
#include "platform/platform_cpu_wait.h"

#include <atomic>
#include <csignal>
#include <fstream>
#include <sched.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

TEST(MostWaited, TheMostAnyOneThreadWaitedBetweenTwoReadings) {
  struct row {
    const char* what;
    thread_waits then, now;
    double most;
  };
  const row rows[] = {
      {"no threads", {}, {}, 0},
      {"one thread", {{10, 1.0}}, {{10, 3.5}}, 2.5},
      {"the most of several", {{10, 1.0}, {11, 2.0}}, {{10, 1.5}, {11, 4.0}}, 2.0},
      {"totals are not compared", {{10, 1.0}, {11, 9.0}}, {{10, 3.0}, {11, 9.5}}, 2.0},
      {"a thread started in between counts from 0", {{10, 1.0}}, {{10, 1.5}, {12, 0.75}}, 0.75},
      {"a thread gone in between counts nothing", {{10, 1.0}, {11, 2.0}}, {{10, 1.25}}, 0.25},
      {"a thread that waited nothing more", {{10, 1.0}}, {{10, 1.0}}, 0},
  };
  for (const row& r : rows) EXPECT_DOUBLE_EQ(most_waited(r.then, r.now), r.most) << r.what;
}

// The reader is asked for this process's threads, the caller's among
// them; what it cannot read is left out, a thread that never waited is not.
TEST(ReadThreadWaits, AsksForEachThreadOfThisProcess) {
  static int asked_for_mine = 0;
  static int mine = 0;
  mine = static_cast<int>(gettid());
  const thread_waits waits = read_thread_waits([](int tid) {
    if (tid == mine) ++asked_for_mine;
    return tid == mine ? 0.0 : -1.0;
  });
  EXPECT_EQ(asked_for_mine, 1);
  ASSERT_EQ(waits.size(), 1u);
  EXPECT_EQ(waits[0].first, mine);
  EXPECT_EQ(waits[0].second, 0.0);
}

// What a process of one thread ran and waited for a CPU: the two first
// figures of its schedstat file, as the file tells them.
thread_sched schedstat_of(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/schedstat");
  long long ran = 0, waited = 0;
  if (!(file >> ran >> waited)) return {};
  return {ran / 1e9, waited / 1e9};
}

// Another process's figures, summed over its threads (here one): both of
// them, each as its file tells it. Two busy processes share one CPU, so that each
// both runs and waits for it, and are stopped, so that their figures hold
// still while they are read.
TEST(ProcessSched, WhatAProcessRanAndWaitedAsItsThreadsFilesTell) {
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(sched_getcpu(), &one);
  pid_t busy[2] = {0, 0};
  for (pid_t& pid : busy) {
    pid = fork();
    if (pid == 0) {
      sched_setaffinity(0, sizeof one, &one);
      for (;;) {
      }
    }
    ASSERT_GT(pid, 0);
  }
  // Until the first has run and waited a while; a bound only a hang reaches.
  for (int i = 0; i < 60000; ++i) {
    const thread_sched s = schedstat_of(busy[0]);
    if (s.ran > 0.05 && s.waited > 0.05) break;
    usleep(1000);
  }
  for (const pid_t pid : busy) kill(pid, SIGSTOP);
  for (const pid_t pid : busy) waitpid(pid, nullptr, WUNTRACED);
  const thread_sched told = schedstat_of(busy[0]);
  const thread_sched got = process_sched(busy[0]);
  for (const pid_t pid : busy) kill(pid, SIGKILL);
  for (const pid_t pid : busy) waitpid(pid, nullptr, 0);
  EXPECT_GT(told.ran, 0.05);
  EXPECT_GT(told.waited, 0.05);
  EXPECT_NEAR(got.ran, told.ran, 1e-9);
  EXPECT_NEAR(got.waited, told.waited, 1e-9);
  // A process gone has none.
  const thread_sched gone = process_sched(busy[0]);
  EXPECT_EQ(gone.ran, 0);
  EXPECT_EQ(gone.waited, 0);
}

}  // namespace

namespace {

TEST(CpuShare, WhatOneThreadWasGivenAgainstWhatOneThreadCouldHave) {
  struct row {
    double ran, seconds, cores, share;
  };
  const row rows[] = {
      {0.25, 0.25, 8, 1},      // a CPU of its own
      {0.05, 0.25, 2, 0.2},    // shared with four others
      {0.1, 0.25, 0.5, 0.8},   // a quota of half a CPU: most of what it allows
      {0.3, 0.25, 1, 1},       // a clock read late: never more than all
      {0, 0.25, 1, 0},         // kept from any CPU all along
      {0.1, 0, 1, 1},          // no time to judge by
      {0.1, 0.25, 0, 1},       // no CPU to run on: nothing to judge by
  };
  for (const row& r : rows)
    EXPECT_NEAR(cpu_share_of(r.ran, r.seconds, r.cores), r.share, 1e-9)
        << "ran " << r.ran << " in " << r.seconds << " s on " << r.cores << " cores";
}

// A thread that shares its only CPU with a busy thread of its own process
// is given half of it at most; a crowded machine gives it less still.
TEST(CpuShare, AThreadSharingItsCpuIsToldSo) {
  cpu_set_t here;
  CPU_ZERO(&here);
  CPU_SET(sched_getcpu(), &here);
  cpu_set_t before;
  ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
  ASSERT_EQ(sched_setaffinity(0, sizeof here, &here), 0);
  std::atomic<bool> stop{false};
  std::thread busy([&] {  // started here, so on the same CPU
    while (!stop.load(std::memory_order_relaxed)) {
    }
  });
  const double share = cpu_share_now(0.3);
  stop.store(true);
  busy.join();
  sched_setaffinity(0, sizeof before, &before);
  EXPECT_GE(share, 0);
  EXPECT_LT(share, 0.8);
}

}  // namespace
