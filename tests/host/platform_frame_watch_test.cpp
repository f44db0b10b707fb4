// The frame watch: the time it counts of a frame, look by look; frames
// that stay slow; and its thread beside the test's, on a clock and a
// reader of the threads' waits for a CPU of the test's own, with a lowered
// bound and an end that the test records.
#include "platform/platform_frame_watch.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <gtest/gtest.h>
#include <vector>

namespace {

TEST(FrameWatchLook, CountsTheTimeSeenOfTheFrameBeingDrawn) {
  struct look {
    unsigned frame;
    double now;
    double starved;  // since the last look
    double seen;
  };
  constexpr double m = frame_watch_step_max;
  struct row {
    const char* what;
    std::vector<look> looks;
  };
  const row rows[] = {
      {"no frame is drawn", {{0, 1, 0, 0}, {0, 50, 0, 0}}},
      {"counted from the first look at it", {{0, 1, 0, 0}, {3, 1.2, 0, 0}, {3, 1.4, 0, 0.2}, {3, 1.5, 0, 0.3}}},
      {"a gap counts no more than a step",
       {{3, 1, 0, 0}, {3, 1.3, 0, 0.3}, {3, 100, 0, 0.3 + m}, {3, 100.1, 0, 0.4 + m}}},
      {"a new frame starts again", {{3, 1, 0, 0}, {3, 1.4, 0, 0.4}, {4, 1.5, 0, 0}, {4, 1.7, 0, 0.2}}},
      {"nothing between frames",
       {{3, 1, 0, 0}, {3, 1.4, 0, 0.4}, {0, 1.8, 0, 0}, {5, 2.2, 0, 0}, {5, 2.3, 0, 0.1}}},
      {"a clock going back counts nothing", {{3, 1, 0, 0}, {3, 0.5, 0, 0}, {3, 0.7, 0, 0.2}}},
      {"a clock that starts at 0", {{3, 0, 0, 0}, {3, 0.3, 0, 0.3}}},
      // A busy machine: the time the frame's threads waited for a CPU is
      // not the frame's.
      {"the wait for a CPU is left out",
       {{3, 1, 0, 0}, {3, 1.1, 0.08, 0.02}, {3, 1.2, 0.1, 0.02}, {3, 1.3, 0, 0.12}}},
      {"a wait of the whole gap counts nothing", {{3, 1, 0, 0}, {3, 1.4, 0.4, 0}, {3, 5, 3.6, 0}}},
      {"a wait longer than the gap takes nothing back",
       {{3, 1, 0, 0}, {3, 1.4, 0, 0.4}, {3, 1.5, 0.3, 0.4}, {3, 1.6, 0, 0.5}}},
      {"a long gap less the wait counts up to a step",
       {{3, 1, 0, 0}, {3, 3, 1.9, 0.1}, {3, 10, 2, m + 0.1}}},
      {"a wait before the frame's first look is not taken from it", {{3, 1, 5, 0}, {3, 1.2, 0, 0.2}}},
      {"a negative wait takes nothing", {{3, 1, 0, 0}, {3, 1.2, -1, 0.2}}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    frame_watch_tally tally;
    for (const look& l : r.looks)
      EXPECT_NEAR(frame_watch_look(&tally, l.frame, l.now, l.starved, m), l.seen, 1e-9)
          << "frame " << l.frame << " at " << l.now;
  }
}

TEST(SlowFrames, OnlyFramesSlowForSecondsOnEndAreTooSlow) {
  struct frame {
    double began, took;
  };
  struct row {
    const char* what;
    std::vector<frame> frames;
    int too_slow_at;  // index of the frame that makes it too slow; -1 none
  };
  // Frames of `took` seconds, one after the other from `from`.
  auto steady = [](double from, double took, int n) {
    std::vector<frame> f;
    for (int i = 0; i < n; ++i) f.push_back({from + i * took, took});
    return f;
  };
  auto join = [](std::vector<frame> a, const std::vector<frame>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const double s = slow_frame_seconds;
  const int n = int(slow_run_seconds / 0.25);  // frames of 0.25 s in a run
  const row rows[] = {
      {"fast frames", steady(0, 0.016, 1000), -1},
      {"frames just at the pace are not slow", steady(0, s, 100), -1},
      {"slow frames for the run's length", steady(0, 0.25, n + 5), n - 1},
      {"a run just short", steady(0, 0.25, n - 1), -1},
      {"a fast frame ends the run",
       join(join(steady(0, 0.25, n - 1), {{4.75, 0.01}}), steady(5, 0.25, n + 1)), (n - 1) + 1 + (n - 1)},
      // The driver building a variant of the program: one long frame.
      {"one long frame is not enough", join({{0, slow_run_seconds + 1}}, steady(6.25, 0.016, 50)), -1},
      {"one long frame then two slow ones", join({{0, slow_run_seconds + 1}}, steady(6.25, 0.25, 3)),
       slow_run_frames - 1},
      // Frames not fed between (the first frame of a program, a shot)
      // do not break the run: its length is the clock's.
      {"frames apart", {{0, 0.5}, {1, 0.5}, {2, 0.5}, {3, 0.5}, {4, 0.5}, {5, 0.5}, {6, 0.5}}, 5},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    slow_frames state;
    int at = -1;
    for (size_t i = 0; i < r.frames.size() && at < 0; ++i)
      if (slow_frames_feed(&state, r.frames[i].began, r.frames[i].took)) at = int(i);
    EXPECT_EQ(at, r.too_slow_at);
    if (at >= 0) {
      EXPECT_GE(state.count, slow_run_frames);
      double drawn = 0;
      for (int i = at + 1 - state.count; i <= at; ++i) drawn += r.frames[size_t(i)].took;
      EXPECT_NEAR(state.drawn, drawn, 1e-9);
    }
  }
}

// The test's clock and the test thread's wait for a CPU, moved together:
// the watch reads the clock and then the threads' waits, and the waits it
// reads are the ones of the moment its clock reading showed. The watch's
// looks are counted, so that the test can wait for one at the time it set.
struct fake_moment {
  double now = 0;
  double waited = 0;  // the test thread's; -1 unknown
  double others[3] = {0, 0, 0};  // the threads in other_tids
};
std::mutex fake_lock;
fake_moment fake;
fake_moment looked;  // the watch's thread only
int waiting_tid = 0;
int other_tids[3] = {0, 0, 0};
std::atomic<int> reads{0};
double fake_clock() {
  {
    std::lock_guard<std::mutex> guard(fake_lock);
    looked = fake;
  }
  reads.fetch_add(1);
  return looked.now;
}
// Every other thread of the process waited for nothing.
double fake_cpu_wait(int tid) {
  for (int i = 0; i < 3; ++i)
    if (tid == other_tids[i]) return looked.others[i];
  if (tid != waiting_tid) return 0;
  return looked.waited;
}

class FrameWatchThread : public ::testing::Test {
 protected:
  static constexpr double bound = 2;

  void SetUp() override {
    ended_ = port_event_new();
    frozen_.store(-1);
    ends_.store(0);
    waiting_tid = static_cast<int>(gettid());
    {
      std::lock_guard<std::mutex> guard(fake_lock);
      fake = fake_moment{100, 0};
    }
    frame_watch_setup setup;
    setup.bound = bound;
    setup.clock = fake_clock;
    setup.cpu_wait = fake_cpu_wait;
    setup.poll_ms = 2;
    setup.frozen = [](double seconds) { frozen_.store(seconds); };
    setup.end = [] {
      ends_.fetch_add(1);
      port_event_signal(ended_);
    };
    ASSERT_EQ(frame_watch_start(setup), 1);
    EXPECT_EQ(frame_watch_running(), 1);
    // Nothing is being drawn after a start, whatever an earlier watch saw.
    EXPECT_EQ(frame_watch_end(), 0);
  }
  void TearDown() override {
    frame_watch_stop();
    EXPECT_EQ(frame_watch_running(), 0);
    port_event_free(ended_);
  }
  // Moves the clock on (the test thread waiting for a CPU `waited` of it,
  // or from now on unknown) and waits until the watch has looked at it.
  // `other` (0-2): the thread of other_tids that waited the whole of it.
  void advance(double by, double waited = 0, int other = -1) {
    {
      std::lock_guard<std::mutex> guard(fake_lock);
      fake.now += by;
      fake.waited = waited < 0 ? -1 : fake.waited + waited;
      if (other >= 0) fake.others[other] += by;
    }
    const int before = reads.load();
    while (reads.load() < before + 2 && !ends_.load()) sleep_ms(1);
  }

  static inline port_event* ended_ = nullptr;
  static inline std::atomic<double> frozen_{-1};
  static inline std::atomic<int> ends_{0};
};

TEST_F(FrameWatchThread, AFrameThatNeverEndsEndsTheProgramAtTheBound) {
  EXPECT_EQ(frame_watch_drawing(), 0);
  frame_watch_begin();
  EXPECT_EQ(frame_watch_drawing(), 1);
  for (int i = 0; i < 100 && !ends_.load(); ++i) advance(0.25);
  // Waits (without a limit that a slow machine could reach) for the end.
  ASSERT_EQ(port_event_wait(ended_, 60000), 1);
  EXPECT_EQ(ends_.load(), 1);
  EXPECT_GE(frozen_.load(), bound);
  EXPECT_LT(frozen_.load(), bound + 0.5);
  // Ended once: the watch's thread has gone.
  advance(5);
  EXPECT_EQ(ends_.load(), 1);
}

TEST_F(FrameWatchThread, FramesThatEndWithinTheBoundAndTimeTheWatchDidNotSeeDoNotEndIt) {
  for (int frame = 0; frame < 10; ++frame) {
    frame_watch_begin();
    for (int i = 0; i < 6; ++i) advance(0.25);
    EXPECT_DOUBLE_EQ(frame_watch_end(), 1.5);
    EXPECT_EQ(frame_watch_drawing(), 0);
  }
  // Between frames, however long.
  for (int i = 0; i < 20; ++i) advance(0.25);
  // A frame whose process stood still for a minute.
  frame_watch_begin();
  advance(0.25);
  advance(60);
  advance(0.25);
  EXPECT_NEAR(frame_watch_end(), 60.5, 1e-9);
  EXPECT_EQ(ends_.load(), 0);
  EXPECT_LT(frozen_.load(), 0);
  EXPECT_EQ(frame_watch_end(), 0) << "no frame was begun";
}

// A busy machine: the frame's threads wait for a CPU most of the time. The
// frame is waited for however long it is kept from running; only its own
// time reaches the bound, and the frame's time by the clock is all of it.
TEST_F(FrameWatchThread, TheWaitForACpuIsNotTheFramesTime) {
  frame_watch_begin();
  advance(0.25);
  for (int i = 0; i < 400; ++i) advance(0.25, 0.25);
  EXPECT_EQ(ends_.load(), 0) << "a frame given no CPU was taken for frozen";
  EXPECT_NEAR(frame_watch_end(), 0.25 * 401, 1e-9);

  // Given a fifth of the time, it is frozen after five times the bound.
  frame_watch_begin();
  advance(0.25);
  int looks = 0;
  for (; looks < 1000 && !ends_.load(); ++looks) advance(0.25, 0.2);
  ASSERT_EQ(port_event_wait(ended_, 60000), 1);
  EXPECT_EQ(ends_.load(), 1);
  EXPECT_GE(frozen_.load(), bound);
  EXPECT_LT(frozen_.load(), bound + 0.1);
  EXPECT_GE(looks, int(bound / 0.05) - 1);
}

// The kernel adds a thread's wait when the thread gets a CPU, so on a
// crowded machine the waits arrive whole, a thread at a time: here each
// gap holds one of four threads' wait of the whole gap. Each thread waited
// a quarter of the time; the frame ran the rest, and is frozen once that
// reaches the bound.
TEST_F(FrameWatchThread, WaitsThatArriveAThreadAtATimeAreNotCountedOverAndOver) {
  std::mutex lock;
  std::condition_variable changed;
  int started = 0;
  bool done = false;
  std::vector<std::thread> others;
  for (int i = 0; i < 3; ++i)
    others.emplace_back([&, i] {
      std::unique_lock<std::mutex> guard(lock);
      other_tids[i] = static_cast<int>(gettid());
      ++started;
      changed.notify_all();
      changed.wait(guard, [&] { return done; });
    });
  {
    std::unique_lock<std::mutex> guard(lock);
    changed.wait(guard, [&] { return started == 3; });
  }
  frame_watch_begin();
  advance(0.25);
  int looks = 0;
  for (; looks < 400 && !ends_.load(); ++looks) {
    const int thread = looks % 4;
    if (thread == 3)
      advance(0.25, 0.25);
    else
      advance(0.25, 0, thread);
  }
  ASSERT_EQ(port_event_wait(ended_, 60000), 1);
  EXPECT_GE(frozen_.load(), bound);
  EXPECT_LT(frozen_.load(), bound + 0.25);
  // The clock's time at the end: the bound and the most any thread waited.
  EXPECT_GE(looks, int(bound / 0.75 * 4) - 1);
  EXPECT_LE(looks, int(bound / 0.75 * 4) + 2);
  {
    std::lock_guard<std::mutex> guard(lock);
    done = true;
  }
  changed.notify_all();
  for (std::thread& t : others) t.join();
  for (int& tid : other_tids) tid = 0;
}

// Where the kernel does not tell the waits, the clock's time is the frame's.
TEST_F(FrameWatchThread, UnknownWaitsLeaveTheClocksTime) {
  frame_watch_begin();
  for (int i = 0; i < 100 && !ends_.load(); ++i) advance(0.25, -1);
  ASSERT_EQ(port_event_wait(ended_, 60000), 1);
  EXPECT_GE(frozen_.load(), bound);
  EXPECT_LT(frozen_.load(), bound + 0.5);
}

}  // namespace
