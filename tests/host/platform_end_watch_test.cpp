// The end watch: when a stuck main thread must be ended, on a clock of the
// test's own; its thread beside the test's (also under ThreadSanitizer);
// and the end itself in child processes, with last words that may never
// finish.
#include "platform/platform_end_watch.h"

#include <atomic>
#include <cstdio>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <string>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "support/log_capture.h"

namespace {

TEST(EndWatchDue, OnlyASilenceAsLongAsTheStallAfterTheEndWasAsked) {
  struct row {
    double asked;
    end_reason by;
    double limit, heard, now;
    end_reason due;
    double starved = 0;
  };
  constexpr double s = end_watch_stall_seconds;
  const row rows[] = {
      {-1, END_NONE, -1, -1, 1000, END_NONE},               // nothing asked: a long silence is no reason
      {-1, END_NONE, -1, 1, 1000, END_NONE},
      {10, END_SIGTERM, -1, 9, 10 + s - 0.01, END_NONE},    // asked, not silent long enough yet
      {10, END_SIGTERM, -1, 9, 10 + s, END_SIGTERM},        // counted from the request, not the last beat
      {10, END_SIGINT, -1, -1, 10 + s, END_SIGINT},         // never heard at all
      {10, END_SIGTERM, -1, 12, 12 + s - 0.01, END_NONE},   // came back after the request...
      {10, END_SIGTERM, -1, 12, 12 + s, END_SIGTERM},       // ...and went silent again (stuck on its way out)
      {-1, END_NONE, 20, 0, 19.9, END_NONE},                // the time limit is still ahead
      {-1, END_NONE, 20, 5, 20 + s, END_TIME_LIMIT},
      {-1, END_NONE, 20, 21, 21 + s - 0.01, END_NONE},
      {30, END_SIGTERM, 20, 5, 30 + s, END_TIME_LIMIT},     // the earlier of the two counts
      {15, END_SIGINT, 20, 5, 20 + s, END_SIGINT},
      // Time spent waiting for a CPU is a busy machine, not silence.
      {10, END_SIGTERM, -1, 9, 10 + s + 3, END_NONE, 3.01},
      {10, END_SIGTERM, -1, 9, 10 + s + 3, END_SIGTERM, 3},
      {-1, END_NONE, 20, 21, 21 + s + 10, END_NONE, 10.5},
      {-1, END_NONE, 20, 21, 21 + s + 10, END_TIME_LIMIT, 10},
      // However starved, a quarter of the time counts: a stuck program on a
      // machine that never lets it run ends within four stalls.
      {10, END_SIGTERM, -1, 9, 10 + 4 * s - 0.01, END_NONE, 1000},
      {10, END_SIGTERM, -1, 9, 10 + 4 * s, END_SIGTERM, 1000},
      {10, END_SIGTERM, -1, 9, 10 + s, END_SIGTERM, -2},    // a figure below 0 takes nothing away
      {-1, END_NONE, -1, 1, 1000, END_NONE, -1000},
      // Moments are never negative once they have come: 0 is one.
      {0, END_SIGTERM, -1, -1, s, END_SIGTERM},
      {-1, END_NONE, 0, -1, s, END_TIME_LIMIT},
  };
  for (const row& r : rows) {
    end_watch_times t;
    t.asked = r.asked;
    t.asked_by = r.by;
    t.time_limit = r.limit;
    t.heard = r.heard;
    t.starved = r.starved;
    EXPECT_EQ(end_watch_due(t, r.now, s), r.due) << "asked " << r.asked << " limit " << r.limit << " heard "
                                                 << r.heard << " now " << r.now << " starved " << r.starved;
  }
}

TEST(EndWatchDue, TheSilenceCountsFromTheLaterOfTheRequestAndTheLastBeat) {
  struct row {
    double asked, limit, heard, now, since;
  };
  const row rows[] = {
      {-1, -1, 5, 100, -1},   // nothing asked
      {-1, 20, 5, 19, -1},    // the limit is still ahead
      {-1, 20, 5, 20, 20},    // reached just now
      {10, -1, 9, 11, 10},
      {10, -1, 12, 13, 12},
      {-1, 20, 5, 21, 20},
      {30, 20, 5, 31, 20},
      {30, 20, 25, 31, 25},
  };
  for (const row& r : rows) {
    end_watch_times t;
    t.asked = r.asked;
    t.asked_by = r.asked >= 0 ? END_SIGTERM : END_NONE;
    t.time_limit = r.limit;
    t.heard = r.heard;
    EXPECT_EQ(end_watch_since(t, r.now), r.since) << "asked " << r.asked << " limit " << r.limit << " heard "
                                                  << r.heard << " now " << r.now;
  }
}

// The second figure of a thread's schedstat as the file tells it, in
// nanoseconds; -1 without one.
long long schedstat_wait_ns(int tid) {
  std::ifstream file("/proc/self/task/" + std::to_string(tid) + "/schedstat");
  long long on_cpu = 0, waiting = -1;
  if (!(file >> on_cpu >> waiting)) return -1;
  return waiting;
}

// The kernel's figure for a thread of this process, and none for a thread
// that does not exist.
TEST(EndWatchDue, ACpuWaitIsReadForThreadsOfThisProcessOnly) {
  const int tid = static_cast<int>(gettid());
  // Whether the kernel tells is the file's to say, not the reader's.
  // A kernel that does not tell gives no figure.
  const long long before = schedstat_wait_ns(tid);
  const double mine = thread_cpu_wait_s(tid);
  const long long after = schedstat_wait_ns(tid);
  if (before < 0) {
    EXPECT_EQ(mine, -1);
  } else {
    EXPECT_GE(mine, before / 1e9);
    EXPECT_LE(mine, after / 1e9);
  }
  EXPECT_EQ(thread_cpu_wait_s(-1), -1);
  EXPECT_EQ(thread_cpu_wait_s(0), -1);
  // The parent's main thread is no thread of the child's process.
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid == 0) _exit(thread_cpu_wait_s(static_cast<int>(parent)) < 0 ? 0 : 1);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_GE(thread_cpu_wait_s(static_cast<int>(gettid())), mine) << "the figure only grows";
}

// By the clock, the end is due `bound` after it was asked, whatever the
// beats and the waits for a CPU.
TEST(EndWatchDue, TheBoundCountsFromTheRequestAlone) {
  struct row {
    double asked, limit, now;
    end_reason due;
  };
  constexpr double b = end_watch_bound_seconds;
  const row rows[] = {
      {-1, -1, 1000, END_NONE},          // nothing asked
      {10, -1, 10 + b - 0.01, END_NONE},
      {10, -1, 10 + b, END_SIGTERM},
      {0, -1, b, END_SIGTERM},           // 0 is a moment like any other
      {-1, 20, 19, END_NONE},            // the limit is still ahead
      {-1, 20, 20 + b - 0.01, END_NONE},
      {-1, 20, 20 + b, END_TIME_LIMIT},
      {30, 20, 20 + b, END_TIME_LIMIT},  // the earlier of the two counts
      {15, 20, 15 + b, END_SIGTERM},
  };
  for (const row& r : rows) {
    end_watch_times t;
    t.asked = r.asked;
    t.asked_by = r.asked >= 0 ? END_SIGTERM : END_NONE;
    t.time_limit = r.limit;
    t.heard = r.now;  // beating all along
    t.starved = 1000;
    EXPECT_EQ(end_watch_overdue(t, r.now, b), r.due) << "asked " << r.asked << " limit " << r.limit << " now " << r.now;
  }
  // The bound is no shorter than the silence's stall: a program the stall
  // ends says so.
  static_assert(end_watch_bound_seconds >= end_watch_stall_seconds);
}

TEST(EndWatchDue, ReasonNames) {
  EXPECT_STREQ(end_reason_name(END_SIGTERM), "SIGTERM");
  EXPECT_STREQ(end_reason_name(END_SIGINT), "SIGINT");
  EXPECT_STREQ(end_reason_name(END_TIME_LIMIT), "BKM_SECONDS");
  EXPECT_STREQ(end_reason_name(END_WINDOW_CLOSED), "window closed");
  EXPECT_STREQ(end_reason_name(END_DISPLAY_LOST), "display lost");
}

// An ask while no watch runs (a window test's closed window) would stay
// for the next: it is not taken, and no thread is told to look for one.
TEST(EndWatchAsk, NothingIsAskedWhileTheWatchDoesNotRun) {
  end_watch_ask(END_WINDOW_CLOSED);
  EXPECT_EQ(end_watch_asked(), END_NONE);
  EXPECT_EQ(end_watch_main_unheard(), 0);
  end_watch_setup setup;
  setup.end = [](int) {};
  ASSERT_EQ(end_watch_start(setup), 1);
  end_watch_stop();
  end_watch_ask(END_WINDOW_CLOSED);
  EXPECT_EQ(end_watch_asked(), END_NONE) << "asked after the stop";
}

std::atomic<double> fake_now{0};
double fake_clock() { return fake_now.load(); }
std::atomic<double> fake_wait{0};
std::atomic<int> wait_reads{0};
std::atomic<int> waiting_tid{0};  // the thread whose wait is fake_wait; 0: every thread's
std::atomic<int> test_tid{0};
// A look of the watch reads every thread; it is counted at the test's own.
double fake_cpu_wait(int tid) {
  if (tid == test_tid.load()) wait_reads.fetch_add(1);
  const int waiting = waiting_tid.load();
  return waiting == 0 || tid == waiting ? fake_wait.load() : 0;
}

std::string reason_line(const char* why) {
  return std::string("The program was asked to end (") + why +
         ") and its main thread has not come back for 5 s (stuck, perhaps inside the graphics driver): it ends "
         "now, without its usual clean-up";
}

// The watch's thread with an end that the test records.
class EndWatchThread : public ::testing::Test {
 protected:
  void SetUp() override {
    ended_ = port_event_new();
    status_.store(-1);
    words_.store(0);
    fake_now.store(100);
    fake_wait.store(0);
    wait_reads.store(0);
    waiting_tid.store(0);
    test_tid.store(static_cast<int>(gettid()));
    end_watch_setup setup;
    setup.clock = fake_clock;
    setup.cpu_wait = fake_cpu_wait;
    // The silence's own rule, unless a test asks for the clock's bound.
    setup.bound = bound_;
    setup.last_words = [] { words_.fetch_add(1); };
    setup.end = [](int status) {
      status_.store(status);
      port_event_signal(ended_);
    };
    ASSERT_EQ(end_watch_start(setup), 1);
  }
  void TearDown() override {
    end_watch_stop();
    port_event_free(ended_);
  }
  // Waits (without a limit that a slow machine could reach) for the end.
  bool ended() { return port_event_wait(ended_, 60000) == 1; }

 public:
  static bool has_ended() { return status_.load() != -1; }

 protected:

  log_capture log_;
  double bound_ = 1e9;
  static inline port_event* ended_ = nullptr;
  static inline std::atomic<int> status_{-1};
  static inline std::atomic<int> words_{0};
};

TEST_F(EndWatchThread, ASignalAndThenSilenceEndTheProgramWithTheReasonLogged) {
  for (int sig : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(sig);
    TearDown();
    SetUp();
    end_watch_beat();
    raise(sig);
    fake_now.store(100 + end_watch_stall_seconds);
    ASSERT_TRUE(ended());
    EXPECT_EQ(status_.load(), 1);
    EXPECT_EQ(words_.load(), 1);
    EXPECT_TRUE(log_.has(reason_line(sig == SIGTERM ? "SIGTERM" : "SIGINT"))) << log_.text();
  }
}

// Another watch that finds the main thread stuck ends the program the same
// way, its own reason logged by itself.
TEST_F(EndWatchThread, AnotherWatchEndsTheProgramWithTheLastWordsSaid) {
  std::thread other([] { end_watch_end_stuck(); });
  other.join();
  ASSERT_TRUE(ended());
  EXPECT_EQ(status_.load(), 1);
  EXPECT_EQ(words_.load(), 1);
  EXPECT_EQ(log_.text().find("The program was asked to end"), std::string::npos) << log_.text();
}

TEST_F(EndWatchThread, TheTimeLimitAndThenSilenceEndTheProgram) {
  end_watch_beat();
  end_watch_time_limit(110);
  fake_now.store(110 + end_watch_stall_seconds);
  ASSERT_TRUE(ended());
  EXPECT_EQ(status_.load(), 1);
  EXPECT_TRUE(log_.has(reason_line("BKM_SECONDS"))) << log_.text();
}

// What asked the end, for another thread (the marks of a build or a frame
// going on): nothing before the signal or a time limit reached, then the
// earlier of the two.
TEST_F(EndWatchThread, AnotherThreadIsToldWhatAskedTheEnd) {
  end_watch_beat();
  EXPECT_EQ(end_watch_asked(), END_NONE);
  end_watch_time_limit(110);
  EXPECT_EQ(end_watch_asked(), END_NONE) << "a time limit not reached yet";
  fake_now.store(110);
  EXPECT_EQ(end_watch_asked(), END_TIME_LIMIT);
  fake_now.store(111);
  raise(SIGINT);
  EXPECT_EQ(end_watch_asked(), END_TIME_LIMIT) << "the earlier counts";
  TearDown();
  SetUp();
  end_watch_beat();
  end_watch_time_limit(200);
  raise(SIGTERM);
  std::thread other([] { EXPECT_EQ(end_watch_asked(), END_SIGTERM); });
  other.join();
}

// A main thread that beats on after the request (a start-up going on at a
// crowded machine's pace) and a machine that lets it run only now and then
// still end by the clock's bound, with its own reason.
TEST_F(EndWatchThread, AnEndNotReachedWithinTheBoundEndsTheProgram) {
  TearDown();
  bound_ = end_watch_bound_seconds;
  SetUp();
  end_watch_beat();
  raise(SIGTERM);
  for (double t = 0; t < end_watch_bound_seconds; t += 0.5) {
    fake_now.store(100 + t);
    fake_wait.store(t);
    end_watch_beat();
    sleep_ms(1);
    EXPECT_EQ(status_.load(), -1) << "ended " << t << " s after the request";
  }
  fake_now.store(100 + end_watch_bound_seconds);
  end_watch_beat();
  ASSERT_TRUE(ended());
  EXPECT_EQ(status_.load(), 1);
  EXPECT_EQ(words_.load(), 1);
  EXPECT_TRUE(log_.has("The program was asked to end (SIGTERM) and has not ended within 5 s (its main thread kept "
                       "from its end, perhaps by a crowded machine): it ends now, without its usual clean-up"))
      << log_.text();
  // What the threads ran and waited since: the scripts tell a crowded
  // machine from an orderly end too slow by it.
  EXPECT_TRUE(std::regex_search(log_.text(), std::regex("\nThe end watch: since the end was asked, the program's "
                                                        "threads ran [0-9]+\\.[0-9] s and waited [0-9]+\\.[0-9] s "
                                                        "for a CPU\n")))
      << log_.text();
}

// Waits for the watch to take `looks` more looks at the main thread's wait.
// A watch that has ended the program looks no more: the wait ends there and
// the test's next expectation tells what went wrong, as does a watch that
// stopped looking at all (a hang guard no slow machine reaches).
void await_looks(int looks) {
  const int until = wait_reads.load() + looks;
  const double give_up = now_s() + 120;
  while (wait_reads.load() < until && !EndWatchThread::has_ended()) {
    if (now_s() > give_up) {
      ADD_FAILURE() << "the watch took no look for 120 s";
      return;
    }
    sleep_ms(5);
  }
}

// The window closed, seen by another thread while the main thread is stuck,
// asks the end as a signal does: from the moment of the first ask, with
// the first ask's reason, and with no signal for the main thread, which
// has the window's own event.
TEST_F(EndWatchThread, TheWindowClosedAsksTheEndAsASignalDoes) {
  for (const bool closed_first : {true, false}) {
    SCOPED_TRACE(closed_first ? "closed, then SIGTERM" : "SIGTERM, then closed");
    TearDown();
    SetUp();
    end_watch_beat();
    auto close_it = [] { std::thread([] { end_watch_ask(END_WINDOW_CLOSED); }).join(); };
    closed_first ? close_it() : (void)raise(SIGTERM);
    fake_now.store(103);
    closed_first ? (void)raise(SIGTERM) : close_it();
    const end_reason first = closed_first ? END_WINDOW_CLOSED : END_SIGTERM;
    EXPECT_EQ(end_watch_asked(), first);
    EXPECT_EQ(end_watch_take_signal(), 1) << "the signal's own";
    EXPECT_EQ(end_watch_take_signal(), 0) << "one for the closed window";
    await_looks(2);
    fake_now.store(100 + end_watch_stall_seconds);
    ASSERT_TRUE(ended()) << "not counted from the first ask";
    EXPECT_TRUE(log_.has(reason_line(end_reason_name(first)))) << log_.text();
  }
  TearDown();
  SetUp();
  end_watch_beat();
  end_watch_ask(END_WINDOW_CLOSED);
  EXPECT_EQ(end_watch_take_signal(), 0) << "a closed window alone is no signal";
}

// When the main thread may be stuck where the window's events do not reach
// it: while it draws a frame, and once it has not beaten for a while.
TEST_F(EndWatchThread, TheMainThreadMayBeStuckWhileItDrawsOrIsUnheard) {
  EXPECT_EQ(end_watch_main_unheard(), 1) << "never heard";
  end_watch_beat();
  EXPECT_EQ(end_watch_main_unheard(), 0);
  fake_now.store(100 + end_watch_unheard_seconds - 0.01);
  EXPECT_EQ(end_watch_main_unheard(), 0);
  end_watch_drawing(1);
  EXPECT_EQ(end_watch_main_unheard(), 1);
  end_watch_drawing(0);
  EXPECT_EQ(end_watch_main_unheard(), 0);
  fake_now.store(100 + end_watch_unheard_seconds);
  EXPECT_EQ(end_watch_main_unheard(), 1);
  end_watch_beat();
  EXPECT_EQ(end_watch_main_unheard(), 0);
}

// A signal the thread it went to has not taken yet (kept from a CPU, here
// blocked) counts from when the watch sees it waiting.
TEST_F(EndWatchThread, ASignalNotYetTakenCountsFromWhenItCame) {
  TearDown();
  bound_ = end_watch_bound_seconds;
  sigset_t term, before;
  sigemptyset(&term);
  sigaddset(&term, SIGTERM);
  // Blocked here before the watch's thread starts, so there too.
  pthread_sigmask(SIG_BLOCK, &term, &before);
  SetUp();
  end_watch_beat();
  kill(getpid(), SIGTERM);
  await_looks(1);  // the watch looks at the threads once it knows of the end
  fake_now.store(100 + end_watch_bound_seconds);
  ASSERT_TRUE(ended());
  EXPECT_EQ(status_.load(), 1);
  EXPECT_NE(log_.text().find("The program was asked to end (SIGTERM) and "), std::string::npos) << log_.text();
  // Taken at last, by the watch's handler; the main thread hears it once.
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  EXPECT_EQ(end_watch_take_signal(), 1);
}

// A main thread that waits for a CPU after the request is not ended while
// the time it ran or slept is shorter than the stall; the wait read at the
// request is the base, and a wait that stops growing lets the silence count.
// Also on a clock that reads 0 at the request: a moment like any other.
TEST_F(EndWatchThread, TimeWaitingForACpuDoesNotCountAsSilence) {
  for (double start : {100.0, 0.0}) {
    SCOPED_TRACE(start);
    TearDown();
    SetUp();
    fake_now.store(start);
    fake_wait.store(7);  // waits before the request are not its
    end_watch_beat();
    EXPECT_EQ(wait_reads.load(), 0) << "nothing is read before the end is asked";
    raise(SIGTERM);
    await_looks(1);
    fake_wait.store(7 + 3);
    fake_now.store(start + end_watch_stall_seconds + 2.9);
    await_looks(3);
    EXPECT_EQ(status_.load(), -1) << "2.9 s of silence beside 3 s of waiting for a CPU";
    fake_now.store(start + end_watch_stall_seconds + 3);
    ASSERT_TRUE(ended());
    EXPECT_EQ(status_.load(), 1);
    EXPECT_TRUE(log_.has(reason_line("SIGTERM"))) << log_.text();
  }
}

// The main thread may wait for another (the emulation it joins, the
// renderer's threads) that waits for a CPU: that thread's wait counts too.
TEST_F(EndWatchThread, AnotherThreadsWaitForACpuDoesNotCountAsSilence) {
  port_event* release = port_event_new();
  std::atomic<int> other{0};
  std::thread held([&] {
    other.store(static_cast<int>(gettid()));
    port_event_wait(release, 600000);
  });
  while (other.load() == 0) sleep_ms(1);
  waiting_tid.store(other.load());
  end_watch_beat();
  raise(SIGTERM);
  // A whole look with the old figure first: the look counted at the test's
  // thread may read the other thread's figure only after the next line.
  await_looks(2);
  fake_wait.store(3);
  fake_now.store(100 + end_watch_stall_seconds + 2.9);
  await_looks(3);
  EXPECT_EQ(status_.load(), -1) << "2.9 s of silence beside another thread's 3 s of waiting for a CPU";
  fake_now.store(100 + end_watch_stall_seconds + 3);
  EXPECT_TRUE(ended());
  EXPECT_EQ(status_.load(), 1);
  port_event_signal(release);
  held.join();
  port_event_free(release);
}

// A frame being drawn is thrown away by the end: the wait for a CPU while
// the main thread draws it is silence, however busy the machine. Outside
// the drawing, the wait does not count again.
TEST_F(EndWatchThread, TheWaitForACpuWhileAFrameIsDrawnIsSilence) {
  end_watch_beat();
  raise(SIGTERM);
  await_looks(1);
  end_watch_drawing(1);
  fake_wait.store(3);
  await_looks(2);
  end_watch_drawing(0);
  fake_wait.store(4);
  await_looks(2);
  fake_now.store(100 + end_watch_stall_seconds + 0.9);
  await_looks(3);
  EXPECT_EQ(status_.load(), -1) << "5.9 s of silence beside 1 s of waiting for a CPU outside the frame";
  fake_now.store(100 + end_watch_stall_seconds + 1);
  ASSERT_TRUE(ended());
  EXPECT_EQ(status_.load(), 1);
  EXPECT_TRUE(log_.has(reason_line("SIGTERM"))) << log_.text();
}

// Where the kernel does not tell, the silence is all of the wall clock.
TEST_F(EndWatchThread, WithoutTheKernelsFigureTheWallClockCounts) {
  fake_wait.store(-1);
  end_watch_beat();
  raise(SIGTERM);
  fake_now.store(100 + end_watch_stall_seconds);
  ASSERT_TRUE(ended());
  EXPECT_EQ(status_.load(), 1);
}

// Each signal closes the window once; the default handlers come back when
// the watch stops.
TEST_F(EndWatchThread, EachSignalIsTakenOnceAndTheHandlersGoBackAtTheStop) {
  EXPECT_EQ(end_watch_take_signal(), 0);
  raise(SIGTERM);
  EXPECT_EQ(end_watch_take_signal(), 1);
  EXPECT_EQ(end_watch_take_signal(), 0);
  raise(SIGINT);
  raise(SIGTERM);
  EXPECT_EQ(end_watch_take_signal(), 1);
  EXPECT_EQ(end_watch_take_signal(), 0);
  end_watch_stop();
  for (int sig : {SIGTERM, SIGINT}) {
    struct sigaction now {};
    ASSERT_EQ(sigaction(sig, nullptr, &now), 0);
    EXPECT_EQ(now.sa_handler, SIG_DFL) << sig;
  }
  EXPECT_EQ(end_watch_take_signal(), 0) << "the signals taken before the stop are forgotten";
  EXPECT_EQ(status_.load(), -1) << "the main thread was never silent for long";
}

// ---- The end itself, in a child process ------------------------------------

std::string marker_path;

// Whether the thread is blocked writing to standard error, as the kernel
// tells (true too when it cannot tell: the outcome is awaited either way).
bool writing_to_stderr(pid_t tid) {
  const std::string path = "/proc/self/task/" + std::to_string(tid) + "/syscall";
  FILE* f = std::fopen(path.c_str(), "r");
  if (!f) return true;
  long number = -1;
  unsigned long fd = 0;
  const int read = std::fscanf(f, "%ld %lx", &number, &fd);
  std::fclose(f);
  return read == 2 && number == SYS_write && fd == STDERR_FILENO;
}

// A thread stuck inside the log, holding its lock: standard error is a pipe
// nobody reads, and full.
void stick_a_thread_in_the_log() {
  int fds[2];
  if (pipe(fds) != 0) _exit(97);
  fcntl(fds[1], F_SETFL, O_NONBLOCK);
  static char block[4096];
  while (write(fds[1], block, sizeof block) > 0) {
  }
  fcntl(fds[1], F_SETFL, 0);
  dup2(fds[1], STDERR_FILENO);
  static std::atomic<pid_t> stuck{0};
  std::thread([] {
    stuck.store(gettid());
    host_log("a line that never gets out");
  }).detach();
  while (!stuck.load() || !writing_to_stderr(stuck.load())) usleep(1000);
}

void say_it() { spit(marker_path, "said"); }
void log_then_say_it() {
  host_log("the last words");
  say_it();
}
[[noreturn]] void never_end() {
  for (;;) sleep(1000);
}

struct end_case {
  const char* what;
  bool log_stuck;
  void (*words)();
  double words_wait;
  bool said;  // the words finished before the end
};

// The child: the watch with its own end, a signal, and then no beat.
[[noreturn]] void child_stuck_after_a_signal(const end_case& c) {
  alarm(30);  // a watch that never ends the child fails the test
  if (c.log_stuck) stick_a_thread_in_the_log();
  fake_now.store(100);
  end_watch_setup setup;
  setup.clock = fake_clock;
  setup.last_words = c.words;
  setup.words_wait = c.words_wait;
  end_watch_start(setup);
  end_watch_beat();
  raise(SIGTERM);
  fake_now.store(100 + end_watch_stall_seconds);
  for (;;) pause();
}

// Whatever holds the last words, the program ends, with 1: words that
// finish are waited for, words that do not are given up after their wait.
TEST(EndWatchExit, TheProgramEndsWith1WithOrWithoutItsLastWords) {
  const end_case cases[] = {
      {"the log free", false, say_it, 60, true},
      {"the log's lock held by a thread stuck writing", true, log_then_say_it, 0.2, false},
      {"words that never end", false, never_end, 0.2, false},
  };
  const std::string given_up =
      "Saving did not finish within 0.2 s (stuck, perhaps behind a thread inside the log): the program ends "
      "without it";
  for (const end_case& c : cases) {
    SCOPED_TRACE(c.what);
    log_capture log;
    marker_path = log.dir / "last_words";
    const pid_t pid = fork();
    if (pid == 0) child_stuck_after_a_signal(c);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_TRUE(log.has(reason_line("SIGTERM"))) << log.text();
    EXPECT_EQ(slurp(marker_path), c.said ? "said" : "");
    EXPECT_EQ(log.has(given_up), !c.said) << log.text();
  }
}

}  // namespace
