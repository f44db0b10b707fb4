// The process's threads' waits for a CPU: the most any one thread waited
// between two readings, and the readings of this process's own threads.
#include "platform/platform_cpu_wait.h"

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

}  // namespace
