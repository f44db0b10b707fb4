// The frame watch: the time it counts of a frame, look by look; frames
// that stay slow; and its thread beside the test's, on a clock and a
// reader of the threads' waits for a CPU of the test's own, with a lowered
// bound and an end that the test records.
#include "platform/platform_frame_watch.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <pthread.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <gtest/gtest.h>
#include <vector>

namespace {

// The part of a frame's time that is its own: its threads' figures
// against the cores they may use.
TEST(OwnShare, IsWhatTheThreadsRanAgainstWhatTheyCouldHaveRun) {
  struct row {
    const char* what;
    thread_sched grown;
    double cores, seconds, share;
  };
  const row rows[] = {
      {"a quiet machine, one thread busy", {1, 0}, 2, 1, 1},
      {"the threads waited for a GPU, ran nothing and waited for no CPU", {0, 0}, 2, 1, 1},
      {"eight threads on one core wait for each other, not for others", {1, 7}, 1, 1, 1},
      {"two threads on two cores beside twelve busy programs", {2.0 / 7, 12.0 / 7}, 2, 1, 1.0 / 7},
      {"a thread kept from half its time", {0.5, 0.5}, 2, 1, 0.5},
      {"ready for less than the cores: what they wanted is the measure", {0.25, 0.25}, 4, 1, 0.5},
      {"a CPU quota of half a core, with four threads", {0.5, 3.5}, 0.5, 1, 1},
      {"more run than the cores allow counts no more than all", {3, 0}, 2, 1, 1},
      {"no time yet", {0, 0}, 2, 0, 1},
      {"no cores counts as no measure", {0.5, 0.5}, 0, 1, 1},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_NEAR(own_share(r.grown, r.cores, r.seconds), r.share, 1e-9);
  }
}

// A watched process's own part of the time since a look: a process ready
// to run that got no CPU since then waits, though the kernel's figures
// tell that wait only once it runs again.
TEST(OwnShare, SinceALookIsNoneWhileReadyAndGivenNoCpu) {
  struct row {
    const char* what;
    thread_sched now, at_look;
    bool ready;
    double share;
  };
  // Since its last progress: it ran 0.5 s and waited none, then no more.
  const thread_sched at_progress{1, 2};
  const row rows[] = {
      {"ready, no CPU since the look: kept from it", {1.5, 2}, {1.5, 2}, true, 0},
      {"ready, and ran since the look: its share", {1.5, 2.5}, {1.4, 2}, true, 0.5},
      {"asleep, nothing since the look: a hang is its own", {1.5, 2}, {1.5, 2}, false, 1},
      {"asleep after it ran with little wait", {1.5, 2.5}, {1.5, 2.5}, false, 0.5},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_NEAR(own_share_since_look(r.now, at_progress, r.at_look, r.ready, 2, 1), r.share, 1e-9);
  }
}

TEST(FrameWatchLook, CountsTheFramesClockAndItsOwnTime) {
  struct look {
    unsigned frame;
    double now;
    double counted_max;
    thread_sched grown;  // since the frame's first look
    double clock, seen;
  };
  constexpr double m = frame_watch_step_max;
  struct row {
    const char* what;
    double cores;  // negative: the figures are unknown
    std::vector<look> looks;
  };
  const row rows[] = {
      {"no frame is drawn", 1, {{0, 1, m, {}, 0, 0}, {0, 50, m, {}, 0, 0}}},
      {"counted from the first look at it",
       1, {{0, 1, m, {}, 0, 0}, {3, 1.2, m, {}, 0, 0}, {3, 1.4, m, {0.2, 0}, 0.2, 0.2}, {3, 1.5, m, {0.3, 0}, 0.3, 0.3}}},
      {"a process stopped: a gap counts no more than its most",
       1, {{3, 1, m, {}, 0, 0}, {3, 1.3, m, {}, 0.3, 0.3}, {3, 100, m, {}, 0.3 + m, 0.3 + m}}},
      {"the watch itself kept waiting: the gap counts whole", 1, {{3, 1, m, {}, 0, 0}, {3, 31, 30.5, {}, 30, 30}}},
      {"a new frame starts again", 1, {{3, 1, m, {}, 0, 0}, {3, 1.4, m, {}, 0.4, 0.4}, {4, 1.5, m, {}, 0, 0},
                                         {4, 1.7, m, {}, 0.2, 0.2}}},
      {"nothing between frames", 1, {{3, 1, m, {}, 0, 0}, {3, 1.4, m, {}, 0.4, 0.4}, {0, 1.8, m, {}, 0, 0},
                                       {5, 2.2, m, {}, 0, 0}, {5, 2.3, m, {}, 0.1, 0.1}}},
      {"a clock going back counts nothing", 1, {{3, 1, m, {}, 0, 0}, {3, 0.5, m, {}, 0, 0}, {3, 0.7, m, {}, 0.2, 0.2}}},
      {"a clock that starts at 0", 1, {{3, 0, m, {}, 0, 0}, {3, 0.3, m, {}, 0.3, 0.3}}},
      // A busy machine: the frame's own share of each gap, from its
      // threads' figures since its first look.
      {"a thread kept from half the time", 1,
       {{3, 1, m, {}, 0, 0}, {3, 1.2, m, {0.1, 0.1}, 0.2, 0.1}, {3, 1.4, m, {0.2, 0.2}, 0.4, 0.2}}},
      // The kernel adds a wait as the thread gets a CPU: a gap that shows a
      // wait longer than itself takes the frame's share of the whole.
      {"a wait that arrives late lowers the share of the gaps after it", 1,
       {{3, 1, m, {}, 0, 0}, {3, 1.2, m, {0.2, 0}, 0.2, 0.2}, {3, 1.4, m, {0.2, 0.2}, 0.4, 0.3}}},
      {"the threads' waits for each other are the frame's", 1,
       {{3, 1, m, {}, 0, 0}, {3, 1.4, m, {0.4, 2.8}, 0.4, 0.4}}},
      {"unknown figures: all of it is its own", -1, {{3, 1, m, {}, 0, 0}, {3, 1.4, m, {0, 5}, 0.4, 0.4}}},
      {"a negative most counts nothing", 1, {{3, 1, m, {}, 0, 0}, {3, 1.4, -1, {}, 0, 0}}},
      {"a quota of half a core", 0.5, {{3, 1, m, {}, 0, 0}, {3, 1.2, m, {0.05, 0.15}, 0.2, 0.1}}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    frame_watch_tally tally;
    for (const look& l : r.looks) {
      EXPECT_NEAR(frame_watch_look(&tally, l.frame, l.now, l.counted_max, l.grown, r.cores), l.seen, 1e-9)
          << "frame " << l.frame << " at " << l.now;
      if (l.frame) {
        EXPECT_NEAR(tally.clock, l.clock, 1e-9) << "frame " << l.frame << " at " << l.now;
      }
    }
  }
}

TEST(SchedGrowth, SumsWhatEachThreadRanAndWaitedBetweenReadings) {
  const thread_scheds then = {{10, {1, 2}}, {11, {5, 5}}, {12, {3, 3}}};
  // 11 ended; 13 started; 12's number was reused by a thread that has run
  // less (nothing taken back).
  const thread_scheds now = {{10, {1.5, 2.25}}, {12, {1, 1}}, {13, {0.25, 0.5}}};
  const thread_sched g = sched_growth(then, now);
  EXPECT_NEAR(g.ran, 0.75, 1e-9);
  EXPECT_NEAR(g.waited, 0.75, 1e-9);
}

// A frame's threads: the one that draws it and the graphics driver's (the
// threads that came with the context, or so named), not the program's
// others nor any other library's, whatever they do meanwhile.
TEST(FrameThreads, AreTheDrawingOneAndTheDriversAlone) {
  struct row {
    const char* what;
    int tid;
    bool driver;
    const char* name;
    bool draws;
  };
  const row rows[] = {
      {"the drawing thread", 7, false, "brakmoor", true},
      {"the driver's worker, by its name", 8, false, "llvmpipe-0", true},
      {"a thread that came with the context", 9, true, "brakmoor", true},
      {"the emulation", 10, false, "brakmoor", false},
      {"SDL's audio thread", 11, false, "SDLAudioP2", false},
      {"a sound server's client", 12, false, "threaded-ml", false},
      {"a name that merely holds the driver's", 13, false, "my-llvmpipe-0", false},
      {"no name read", 14, false, nullptr, false},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(thread_draws_frame(r.tid, 7, r.driver, r.name), r.draws);
  }
}

// The threads that appear between two readings and are none of the
// program's own are the driver's; those there before, and the program's
// own started meanwhile, are not.
TEST(FrameThreads, ThoseThatCameWithTheContextAreTheDrivers) {
  const std::vector<int> before = process_thread_ids();
  ASSERT_FALSE(before.empty());
  std::atomic<bool> go{false};
  std::atomic<int> driver{0}, own{0};
  std::thread driver_thread([&] {
    driver.store(static_cast<int>(gettid()));
    while (!go.load()) sleep_ms(1);
  });
  std::thread own_thread([&] {
    const own_thread_scope scope;
    own.store(static_cast<int>(gettid()));
    while (!go.load()) sleep_ms(1);
  });
  while (!driver.load() || !own.load()) sleep_ms(1);
  thread_note_driver_since(before);
  EXPECT_TRUE(thread_is_driver(driver.load()));
  EXPECT_FALSE(thread_is_driver(own.load()));
  EXPECT_FALSE(thread_is_driver(static_cast<int>(gettid())));
  go.store(true);
  driver_thread.join();
  own_thread.join();
}

TEST(UsableCores, AreTheCpusAllowedLessTheTightestQuota) {
  struct row {
    const char* what;
    int cpus;
    std::vector<std::string> quotas;
    double cores;
  };
  const row rows[] = {
      {"all of them", 8, {}, 8},
      {"no quota", 2, {"max 100000\n", "max 100000\n"}, 2},
      {"half a core", 8, {"50000 100000\n"}, 0.5},
      {"the tightest of the group and its parents", 8, {"300000 100000\n", "150000 100000\n", "max 100000\n"}, 1.5},
      {"a quota above the CPUs allowed", 2, {"400000 100000\n"}, 2},
      {"lines that say nothing", 4, {"", "0 100000", "50000 0", "x y"}, 4},
      {"CPUs unknown", 0, {}, 1},
      {"never nothing", 1, {"1 1000000"}, 0.01},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_NEAR(usable_cores_of(r.cpus, r.quotas), r.cores, 1e-9);
  }
  const double here = usable_cores();
  EXPECT_GT(here, 0);
  EXPECT_LE(here, 4096);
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

// The test's clock and the process's figures, moved together: the watch
// reads the clock and then the threads' figures, and the figures it reads
// are the ones of the moment its clock reading showed. The process is the
// test's thread alone, and the watch's own thread has a wait of its own.
// The watch's looks are counted, so that the test can wait for one at the
// time it set.
struct fake_moment {
  double now = 0;
  thread_sched process;  // the test thread's, which draws the frames
  double watch_waited = 0;
  bool known = true;
  std::vector<std::pair<int, thread_sched>> others;  // threads of the test's own making
};
std::mutex fake_lock;
fake_moment fake;
// What the calling thread read last: the watch reads it back in its
// figures; the main thread reads the clock too, at a frame's begin and end.
thread_local fake_moment looked;
int process_tid = 0;
std::atomic<int> reads{0};
std::atomic<double> last_read{0};  // the clock the watch read last
double fake_clock() {
  {
    std::lock_guard<std::mutex> guard(fake_lock);
    looked = fake;
  }
  last_read.store(looked.now);
  reads.fetch_add(1);
  return looked.now;
}
bool fake_sched(int tid, thread_sched* out) {
  if (!looked.known) return false;
  if (tid == static_cast<int>(gettid())) {
    *out = {0, looked.watch_waited};
    return true;
  }
  for (const auto& [t, s] : looked.others)
    if (t == tid) {
      *out = s;
      return true;
    }
  if (tid != process_tid) return false;
  *out = looked.process;
  return true;
}

// A thread beside the drawing one, standing still until it is let go: the
// program's own (noted), or one it did not start, with a name.
class side_thread {
 public:
  side_thread(bool own, const char* name) {
    std::atomic<int> tid{0};
    thread_ = std::thread([&tid, own, name, this] {
      if (own) thread_note_own();
      if (name) pthread_setname_np(pthread_self(), name);
      tid.store(static_cast<int>(gettid()));
      while (!port_event_wait(go_, 1000)) {
      }
      if (own) thread_forget_own();
    });
    while (!tid.load()) sleep_ms(1);
    tid_ = tid.load();
  }
  ~side_thread() {
    port_event_signal(go_);
    thread_.join();
    port_event_free(go_);
  }
  int tid() const { return tid_; }

 private:
  port_event* go_ = port_event_new();
  std::thread thread_;
  int tid_ = 0;
};

// What the watch told, in order.
struct told {
  char what;  // 'm' marking, 'u' unmarking, 'f' frozen
  double own, clock;
};
std::mutex told_lock;
std::vector<told> tells;
void tell(char what, double own = 0, double clock = 0) {
  std::lock_guard<std::mutex> guard(told_lock);
  tells.push_back({what, own, clock});
}
std::vector<told> told_so_far() {
  std::lock_guard<std::mutex> guard(told_lock);
  return tells;
}

// Waits until the watch has told something that `wanted` looks for; a
// bound that only a hang reaches.
template <class F>
bool told_at_last(F wanted) {
  for (int i = 0; i < 60000; ++i) {
    for (const told& t : told_so_far())
      if (wanted(t)) return true;
    sleep_ms(1);
  }
  return false;
}

// A disk that takes long over a mark: the marking call tells its start
// ('m') and stands until the test lets it go, then tells its rename when
// the watch lets it put the mark in place ('p'), and its end ('e').
std::atomic<bool> mark_released{false};
void slow_marking(double own, double clock) {
  tell('m', own, clock);
  for (int i = 0; i < 600000 && !mark_released.load(); ++i) sleep_ms(1);
  frame_watch_place([&] {
    tell('p', own, clock);
    return true;
  });
  tell('e', own, clock);
}
std::string told_letters() {
  std::string letters;
  for (const told& t : told_so_far()) letters += t.what;
  return letters;
}

class FrameWatchThread : public ::testing::Test {
 protected:
  static constexpr double bound = 2;
  static constexpr double cap = frame_watch_cap_times * bound;

  void SetUp() override {
    ended_ = port_event_new();
    process_tid = static_cast<int>(gettid());
    start();
  }
  // A watch of its own, on a fresh clock; a running one is stopped first.
  void start(double bound_s = bound, void (*marking)(double, double) = nullptr, double tell_wait = 600) {
    frame_watch_stop();
    ends_.store(0);
    {
      std::lock_guard<std::mutex> guard(fake_lock);
      fake = fake_moment{};
      fake.now = 100;
    }
    {
      std::lock_guard<std::mutex> guard(told_lock);
      tells.clear();
    }
    frame_watch_setup setup;
    setup.bound = bound_s;
    setup.clock = fake_clock;
    setup.sched = fake_sched;
    setup.cores = [] { return 2.0; };
    setup.poll_ms = 2;
    setup.tell_wait = tell_wait;
    setup.frozen = [](double own, double clock) { tell('f', own, clock); };
    setup.marking = marking ? marking : [](double own, double clock) { tell('m', own, clock); };
    setup.unmarking = [] { tell('u'); };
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
  // Moves the clock on, the process running `ran` and waiting `waited` of
  // it (thread-seconds) and the watch's thread waiting `watch_waited`, and
  // waits until the watch has looked at it.
  void advance(double by, double ran, double waited = 0, double watch_waited = 0) {
    {
      std::lock_guard<std::mutex> guard(fake_lock);
      fake.now += by;
      fake.process.ran += ran;
      fake.process.waited += waited;
      fake.watch_waited += watch_waited;
    }
    const int before = reads.load();
    // A watch that no longer looks fails the test within a bound only a
    // hang reaches.
    for (int i = 0; i < 60000 && reads.load() < before + 2 && !ends_.load(); ++i) sleep_ms(1);
    EXPECT_TRUE(reads.load() >= before + 2 || ends_.load()) << "the watch stopped looking";
  }
  // Moves the clock on as advance does, and waits only until the watch has
  // read it: the look goes on with what it read, whatever comes after.
  void advance_to_a_look(double by, double ran, double waited = 0) {
    double now = 0;
    {
      std::lock_guard<std::mutex> guard(fake_lock);
      fake.now += by;
      fake.process.ran += ran;
      fake.process.waited += waited;
      now = fake.now;
    }
    for (int i = 0; i < 60000 && last_read.load() < now; ++i) sleep_ms(1);
    EXPECT_GE(last_read.load(), now) << "the watch did not look";
  }
  // What the threads beside the drawing one ran and waited in a step.
  void others_grow(const std::vector<std::pair<int, thread_sched>>& by) {
    std::lock_guard<std::mutex> guard(fake_lock);
    for (const auto& [tid, s] : by) {
      bool found = false;
      for (auto& [t, have] : fake.others)
        if (t == tid) {
          have.ran += s.ran;
          have.waited += s.waited;
          found = true;
        }
      if (!found) fake.others.emplace_back(tid, s);
    }
  }
  void unknown() {
    std::lock_guard<std::mutex> guard(fake_lock);
    fake.known = false;
  }
  // Waits (without a limit that a slow machine could reach) for the end,
  // and the one frozen call before it.
  told frozen() {
    EXPECT_EQ(port_event_wait(ended_, 60000), 1);
    EXPECT_EQ(ends_.load(), 1);
    for (const told& t : told_so_far())
      if (t.what == 'f') return t;
    ADD_FAILURE() << "the watch ended the program without telling";
    return {};
  }

  static inline port_event* ended_ = nullptr;
  static inline std::atomic<int> ends_{0};
};

TEST_F(FrameWatchThread, AFrameThatNeverEndsEndsTheProgramAtTheBound) {
  EXPECT_EQ(frame_watch_drawing(), 0);
  frame_watch_begin();
  EXPECT_EQ(frame_watch_drawing(), 1);
  for (int i = 0; i < 100 && !ends_.load(); ++i) advance(0.25, 0.25);
  const told f = frozen();
  EXPECT_GE(f.own, bound);
  EXPECT_LT(f.own, bound + 0.5);
  EXPECT_NEAR(f.clock, f.own, 1e-9);
  // Ended once: the watch's thread has gone.
  advance(5, 5);
  EXPECT_EQ(ends_.load(), 1);
}

// The times the last words write: those of the frame being drawn at the
// watch's last look, and none once a look has found it ended.
TEST_F(FrameWatchThread, TheLatestTimesAreTheLastLooksAtTheFrameBeingDrawn) {
  double own = -1, clock = -1;
  advance(0.25, 0.25);
  EXPECT_FALSE(frame_watch_latest(&own, &clock)) << "no frame was begun";
  frame_watch_begin();
  advance(0, 0);  // the frame's first look, where its time counts from
  for (int i = 0; i < 4; ++i) advance(0.25, 0.25);
  ASSERT_TRUE(frame_watch_latest(&own, &clock));
  EXPECT_NEAR(clock, 1, 1e-9);
  EXPECT_NEAR(own, 1, 1e-9);
  frame_watch_end();
  advance(0.25, 0.25);
  EXPECT_FALSE(frame_watch_latest(&own, &clock)) << "the frame has ended";
}

TEST_F(FrameWatchThread, FramesThatEndWithinTheBoundAndTimeTheWatchDidNotSeeDoNotEndIt) {
  for (int frame = 0; frame < 10; ++frame) {
    frame_watch_begin();
    for (int i = 0; i < 6; ++i) advance(0.25, 0.25);
    EXPECT_DOUBLE_EQ(frame_watch_end(), 1.5);
    EXPECT_EQ(frame_watch_drawing(), 0);
  }
  // Between frames, however long.
  for (int i = 0; i < 20; ++i) advance(0.25, 0.25);
  // A frame whose process stood still for a minute, the watch's thread
  // with it: not even the clock's bound counts it.
  frame_watch_begin();
  advance(0.25, 0.25);
  advance(60, 0);
  advance(0.25, 0.25);
  EXPECT_NEAR(frame_watch_end(), 60.5, 1e-9);
  EXPECT_EQ(ends_.load(), 0);
  EXPECT_EQ(frame_watch_end(), 0) << "no frame was begun";
}

// The own time's bound, however the process's threads share the cores:
// eight threads on one core wait for each other, and the frame is still
// frozen at the bound by the clock.
TEST_F(FrameWatchThread, TheThreadsWaitingForEachOtherAreTheFramesTime) {
  frame_watch_begin();
  advance(0, 0);
  for (int i = 0; i < 100 && !ends_.load(); ++i) advance(0.25, 2 * 0.25, 14 * 0.25);
  const told f = frozen();
  EXPECT_GE(f.own, bound);
  EXPECT_LT(f.clock, bound + 0.5);
}

// A crowded machine: the process gets a fifth of what it could use. A frame
// that ends is waited for; one that does not is ended at the clock's bound,
// with the own time it had, which is less than the own bound.
TEST_F(FrameWatchThread, ACrowdedMachineDrawsAFrameOutToTheClocksBoundAndNoFurther) {
  frame_watch_begin();
  advance(0, 0);
  for (int i = 0; i < int(cap / 0.25) - 4; ++i) advance(0.25, 0.1, 0.4);
  EXPECT_EQ(ends_.load(), 0) << "a frame kept from running was taken for frozen before the clock's bound";
  EXPECT_NEAR(frame_watch_end(), cap - 1, 1e-9);

  frame_watch_begin();
  advance(0, 0);
  for (int i = 0; i < 1000 && !ends_.load(); ++i) advance(0.25, 0.1, 0.4);
  const told f = frozen();
  EXPECT_NEAR(f.clock, cap, 1e-9);
  EXPECT_NEAR(f.own, f.clock / 5, 1e-9);
}

// A frame begun with more time (a program's first, in which the driver may
// still build it) is held to both bounds raised by it: with all the
// process's time it ends at the own bound and more, kept from the CPUs at
// the clock's and more.
TEST_F(FrameWatchThread, AFrameGivenMoreTimeIsHeldToBothBoundsRaisedByIt) {
  struct row {
    double ran, waited;  // a step's, of 0.25 s
    double clock, own;   // at the end
  } rows[] = {
      {0.5, 0, bound + 3, bound + 3},
      {0.1, 0.4, cap + 3, (cap + 3) / 5},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.clock);
    frame_watch_begin(3);
    advance(0, 0);
    for (int i = 0; i < int(r.clock / 0.25) - 1; ++i) advance(0.25, r.ran, r.waited);
    EXPECT_EQ(ends_.load(), 0) << "ended before its bound and the more it was given";
    EXPECT_NEAR(frame_watch_end(), r.clock - 0.25, 1e-9);
  }
  frame_watch_begin(3);
  advance(0, 0);
  for (int i = 0; i < 1000 && !ends_.load(); ++i) advance(0.25, 0.1, 0.4);
  const told f = frozen();
  EXPECT_NEAR(f.clock, cap + 3, 1e-9);
}

// The watch's own thread kept from running on a crowded machine sees long
// gaps: they are the clock's, not a process stopped, also while its
// other threads wait for a GPU and hardly for a CPU.
TEST_F(FrameWatchThread, GapsTheWatchWaitedThroughCountWhole) {
  frame_watch_begin();
  advance(0, 0);
  int gaps = 0;
  for (; gaps < 100 && !ends_.load(); ++gaps) advance(3, 0.1, 0.5, 2.9);
  const told f = frozen();
  EXPECT_NEAR(f.clock, 9, 1e-9);
  EXPECT_EQ(gaps, 3);
}

// From frame_watch_mark_after by the clock on, every look's times are told,
// until the look after the frame ended; a shorter frame tells none, and
// the watch stopped in a long frame takes the mark away.
TEST_F(FrameWatchThread, ALongFrameIsToldFromItsSecondsOnUntilItEnds) {
  frame_watch_begin();
  for (int i = 0; i < 6; ++i) advance(0.25, 0.25);
  frame_watch_end();
  advance(0.25, 0.25);
  EXPECT_TRUE(told_so_far().empty()) << "a frame of 1.5 s was told";

  frame_watch_begin();
  advance(0, 0);
  for (int i = 1; i <= 6; ++i) {
    advance(0.5, 0.5, 0.5);
    // Told on a thread of their own: each look's times, once it gets there.
    if (i * 0.5 >= frame_watch_mark_after) {
      EXPECT_TRUE(told_at_last([i](const told& t) { return t.what == 'm' && t.clock >= i * 0.5 - 1e-9; }));
    }
  }
  frame_watch_end();
  advance(0.25, 0.25);
  EXPECT_TRUE(told_at_last([](const told& t) { return t.what == 'u'; }));
  const std::vector<told> t = told_so_far();
  ASSERT_GE(t.size(), 3u);
  EXPECT_EQ(t.back().what, 'u');
  for (size_t i = 0; i + 1 < t.size(); ++i) {
    EXPECT_EQ(t[i].what, 'm');
    EXPECT_GE(t[i].clock, frame_watch_mark_after);
    EXPECT_NEAR(t[i].own, t[i].clock / 2, 1e-9);
    if (i) {
      EXPECT_GE(t[i].clock, t[i - 1].clock);
    }
  }
  EXPECT_NEAR(t[0].clock, frame_watch_mark_after, 1e-9);
  EXPECT_NEAR(t[t.size() - 2].clock, 3, 1e-9);

  frame_watch_begin();
  for (int i = 0; i < 10; ++i) advance(0.25, 0.25, 0.25);
  frame_watch_stop();
  EXPECT_EQ(told_so_far().back().what, 'u') << "the mark outlived the watch";
}

// A mark that takes long to write (a slow disk) keeps the watch from none
// of its looks: the frame's time while it is written counts on both
// clocks, and the frame is judged frozen at the look that reached the
// bound, with that look's times. The frozen call waits for the mark under
// way, so that it does not land after it.
TEST_F(FrameWatchThread, ASlowMarkKeepsTheWatchFromNoLook) {
  mark_released.store(false);
  const double bound_s = 4;
  start(bound_s, slow_marking);
  frame_watch_begin();
  advance(0, 0);
  // The clock stops where the mark is asked for: its thread may take it a
  // few looks later on a busy machine, and looks past the bound would
  // freeze the frame while the test still counts them.
  for (double at = 0; at < frame_watch_mark_after; at += 0.25) advance(0.25, 0.25);
  ASSERT_TRUE(told_at_last([](const told& t) { return t.what == 'm'; }));
  EXPECT_NEAR(told_so_far()[0].clock, frame_watch_mark_after, 1e-9);
  // Looks go on while the mark is written, up to the one that reaches the
  // bound.
  for (int i = 0; i < 7; ++i) advance(0.25, 0.25);
  advance_to_a_look(0.25, 0.25);
  // The watch judges that look; time the test lets pass from here on is
  // not the verdict's.
  advance_to_a_look(0, 0);
  {
    std::lock_guard<std::mutex> guard(fake_lock);
    fake.now += 30;
    fake.process.ran += 30;
  }
  mark_released.store(true);
  const told f = frozen();
  EXPECT_NEAR(f.own, bound_s, 1e-9);
  EXPECT_NEAR(f.clock, bound_s, 1e-9);
  // The mark is put in place or not (and newer ones waiting after it), as
  // the release came before or after the watch stopped taking marks; either
  // way the writing ends before the frozen call, and nothing comes after it.
  const std::string letters = told_letters();
  EXPECT_TRUE(letters.starts_with('m') && letters.ends_with("ef") && letters.find('f') == letters.size() - 1)
      << letters;
}

// What the watch wants done is one slot, the writer's latest: looks made
// while a slow mark is written leave a newer mark waiting, and the
// frame's end replaces it with the mark's removal. The mark being written
// is put in place only while its frame goes on and nothing sealed the
// marks (the program's last words).
TEST_F(FrameWatchThread, AMarkIsPutInPlaceOnlyWhileItsFrameGoesOn) {
  struct row {
    const char* what;
    bool frame_ends, sealed;
  };
  for (const row& r : {row{"the frame goes on", false, false}, row{"the frame ended", true, false},
                       row{"the marks sealed", false, true}}) {
    SCOPED_TRACE(r.what);
    mark_released.store(false);
    start(100, slow_marking);
    frame_watch_begin();
    advance(0, 0);
    for (double clock = 0; clock < frame_watch_mark_after; clock += 0.25) advance(0.25, 0.25);
    ASSERT_TRUE(told_at_last([](const told& t) { return t.what == 'm'; }));
    for (int i = 0; i < 4; ++i) advance(0.5, 0.5);
    if (r.frame_ends) {
      frame_watch_end();
      advance(0.25, 0.25);
    }
    if (r.sealed) {
      EXPECT_TRUE(frame_watch_seal_marks(0));
    }
    mark_released.store(true);
    ASSERT_TRUE(told_at_last([](const told& t) { return t.what == 'e'; }));
    if (r.frame_ends) {
      ASSERT_TRUE(told_at_last([](const told& t) { return t.what == 'u'; }));
      frame_watch_stop();
      EXPECT_EQ(told_letters(), "meu") << "a mark of the ended frame was written after it";
      continue;
    }
    frame_watch_end();
    advance(0.25, 0.25);
    frame_watch_stop();
    const std::string l = told_letters();
    EXPECT_EQ(l.substr(0, 2), r.sealed ? "me" : "mp");
    EXPECT_EQ(l.find('p') == std::string::npos, r.sealed) << l;
    EXPECT_EQ(l.back(), 'u') << l;
  }
}

// The program's last words seal the marks while a rename is under way (a
// slow disk): the sealing waits for it, so that what the last words write
// into the mark lands after it and is not replaced by it.
std::atomic<bool> rename_released{false};
void renaming_slowly(double own, double clock) {
  frame_watch_place([&] {
    tell('p', own, clock);
    for (int i = 0; i < 600000 && !rename_released.load(); ++i) sleep_ms(1);
    tell('P', own, clock);
    return true;
  });
}

TEST_F(FrameWatchThread, SealingWaitsForARenameUnderWay) {
  rename_released.store(false);
  start(100, renaming_slowly);
  frame_watch_begin();
  advance(0, 0);
  for (double clock = 0; clock < frame_watch_mark_after; clock += 0.25) advance(0.25, 0.25);
  ASSERT_TRUE(told_at_last([](const told& t) { return t.what == 'p'; }));
  EXPECT_FALSE(frame_watch_seal_marks(0)) << "a rename under way was not waited for";
  std::thread disk([] { rename_released.store(true); });
  EXPECT_TRUE(frame_watch_seal_marks(600));
  EXPECT_EQ(told_letters(), "pP") << "the sealing ended before the rename";
  disk.join();
  frame_watch_end();
  advance(0.25, 0.25);
  frame_watch_stop();
  EXPECT_EQ(told_letters().find('p', 1), std::string::npos) << "a mark was put in place after the sealing";
}

// A mark that sticks (a disk that no longer answers) holds up neither the
// close nor the end of a frozen frame past the wait for it: the close
// leaves it behind, and the frozen frame ends the program without the
// frozen call, which could not keep its verdict on that disk either.
TEST_F(FrameWatchThread, AStuckMarkIsLeftBehind) {
  struct row {
    const char* what;
    bool freezes;
  };
  for (const row& r : {row{"the close", false}, row{"a frozen frame", true}}) {
    SCOPED_TRACE(r.what);
    mark_released.store(false);
    start(bound, slow_marking, 0.05);
    frame_watch_begin();
    advance(0, 0);
    // Up to the look that hands the mark over, then no further until its
    // call has begun: looks that went on while a crowded machine kept the
    // marking thread from a CPU would freeze the frame first.
    for (double clock = 0; clock < frame_watch_mark_after; clock += 0.25) advance(0.25, 0.1, 0.4);
    ASSERT_TRUE(told_at_last([](const told& t) { return t.what == 'm'; }));
    if (r.freezes) {
      for (int i = 0; i < 1000 && !ends_.load(); ++i) advance(0.25, 0.1, 0.4);
      EXPECT_EQ(port_event_wait(ended_, 60000), 1);
      EXPECT_EQ(ends_.load(), 1);
    } else {
      frame_watch_end();
    }
    frame_watch_stop();
    EXPECT_EQ(frame_watch_running(), 0);
    const std::vector<told> t = told_so_far();
    EXPECT_EQ(t.size(), 1u) << "something was told past the stuck mark";
    // Let go, the call left behind ends, its mark not put in place.
    mark_released.store(true);
    EXPECT_TRUE(told_at_last([](const told& t) { return t.what == 'e'; }));
    EXPECT_EQ(told_letters(), "me") << "the mark left behind was put in place";
  }
}

// A frame's own time is that of the threads that draw it. A frame whose
// drawing thread waits without a CPU (a GPU at work) is frozen at its own
// bound whatever the program's other threads do on a crowded machine; the
// graphics driver's own workers kept from the CPUs excuse it, as the
// drawing thread would.
TEST_F(FrameWatchThread, OnlyTheThreadsThatDrawTheFrameCountForIt) {
  struct row {
    const char* what;
    bool own;
    const char* name;
    bool frozen;  // at the own bound, not at the clock's
  };
  const row rows[] = {
      {"the emulation busy on a crowded machine", true, nullptr, true},
      {"SDL's audio kept from the CPUs", false, "SDLAudioP2", true},
      {"a sound server's client kept from the CPUs", false, "threaded-ml", true},
      {"the driver's worker kept from the CPUs", false, "llvmpipe-0", false},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    start();
    const side_thread beside(r.own, r.name);
    frame_watch_begin();
    advance(0, 0);
    // The drawing thread sleeps; the one beside it gets a fifth of what
    // it wants.
    for (int i = 0; i < 1000 && !ends_.load(); ++i) {
      others_grow({{beside.tid(), {0.05, 0.2}}});
      advance(0.25, 0, 0);
    }
    const told f = frozen();
    if (r.frozen) {
      EXPECT_NEAR(f.clock, bound, 1e-9);
      EXPECT_NEAR(f.own, bound, 1e-9);
    } else {
      EXPECT_NEAR(f.clock, cap, 1e-9);
      EXPECT_NEAR(f.own, cap / 5, 1e-9);
    }
  }
}

// Where the kernel does not tell the figures, the clock's time is the frame's.
TEST_F(FrameWatchThread, UnknownFiguresLeaveTheClocksTime) {
  unknown();
  frame_watch_begin();
  for (int i = 0; i < 100 && !ends_.load(); ++i) advance(0.25, 0, 0.25);
  const told f = frozen();
  EXPECT_GE(f.own, bound);
  EXPECT_LT(f.own, bound + 0.5);
}

}  // namespace
