/*
 * Tests the platform layer's threads, mutexes, events, clock, sleep, exit and signal handling on
 * the host. Each test drives the port_ calls directly, often across a started thread, and judges
 * them by return value, by time measured with now_s, or by a forked child's exit status. Events
 * hold at most one pending wake, which a successful wait consumes; timed waits build an absolute
 * deadline with port_deadline_after. The exit and signal tests run the call in a forked child, so
 * the test process survives whatever the call does to its own process.
 */
#include "platform/platform.h"
#include "support/temp_dir.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Filled in on the started thread. done may stay null because the joinable test waits by joining,
// and port_event_signal takes a null event without harm, as NullHandlesAreHarmless checks.
struct stack_probe {
  size_t stack_size = 0;
  port_event* done = nullptr;
};

// Reads the running thread's real stack size through the glibc extension pthread_getattr_np; if
// that call fails, stack_size stays 0 and the caller's size check fails.
void probe_stack(void* p) {
  auto* probe = static_cast<stack_probe*>(p);
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) == 0) {
    pthread_attr_getstacksize(&attr, &probe->stack_size);
    pthread_attr_destroy(&attr);
  }
  port_event_signal(probe->done);
}

TEST(PlatformThreads, JoinableThreadRunsWithTheRequestedStack) {
  stack_probe probe;
  port_thread* t = nullptr;
  // 64u << 20 is 64 MiB (67108864 bytes); the check is "at least" because the system may round the
  // size up.
  ASSERT_EQ(port_thread_start_stack(probe_stack, &probe, &t, 64u << 20), 1);
  ASSERT_NE(t, nullptr);
  port_thread_join(t);
  EXPECT_GE(probe.stack_size, size_t{64} << 20);
}

TEST(PlatformThreads, DetachedThreadRunsWithoutAHandle) {
  stack_probe probe;
  probe.done = port_event_new();
  // A null handle slot starts the thread detached, so the event is the only sign that it ran, and
  // waiting on it keeps probe alive until the thread has used it.
  ASSERT_EQ(port_thread_start(probe_stack, &probe, nullptr), 1);
  EXPECT_EQ(port_event_wait(probe.done, 10000), 1);
  port_event_free(probe.done);
}

TEST(PlatformThreads, RefusedStackSizeFailsTheStart) {
  int ran = 0;
  port_thread* t = nullptr;
  // A 1-byte stack is refused, so the start returns 0, leaves t null and never runs the function;
  // a null function is refused the same way.
  EXPECT_EQ(port_thread_start_stack([](void* p) { *static_cast<int*>(p) = 1; }, &ran, &t, 1), 0);
  EXPECT_EQ(t, nullptr);
  EXPECT_EQ(port_thread_start(nullptr, nullptr, &t), 0);
  EXPECT_EQ(ran, 0);
}

struct counter {
  port_mutex* m;
  long value;
};

TEST(PlatformThreads, MutexKeepsIncrementsWhole) {
  counter c{port_mutex_new(), 0};
  ASSERT_NE(c.m, nullptr);
  auto work = [](void* p) {
    auto* c = static_cast<counter*>(p);
    // Reading and writing in two steps would lose increments under a race; 4 threads times 100000
    // gives 400000 only if every step held the mutex.
    for (int i = 0; i < 100000; i++) {
      port_mutex_lock(c->m);
      long v = c->value;
      c->value = v + 1;
      port_mutex_unlock(c->m);
    }
  };
  std::vector<port_thread*> threads(4);
  for (auto& t : threads) ASSERT_EQ(port_thread_start(work, &c, &t), 1);
  for (auto* t : threads) port_thread_join(t);
  EXPECT_EQ(c.value, 400000);
  port_mutex_free(c.m);
}

TEST(PlatformThreads, NullHandlesAreHarmless) {
  port_thread_join(nullptr);
  port_mutex_free(nullptr);
  port_mutex_lock(nullptr);
  port_mutex_unlock(nullptr);
  port_event_free(nullptr);
  port_event_signal(nullptr);
  EXPECT_EQ(port_event_wait(nullptr, 10), 0);
  EXPECT_GE(port_cpu_count(), 1);
}

TEST(PlatformEvents, ZeroWaitTestsAndClears) {
  port_event* e = port_event_new();
  ASSERT_NE(e, nullptr);
  // A 0 ms wait only tests the event: 0 while unsignalled, and 1 once signalled.
  EXPECT_EQ(port_event_wait(e, 0), 0);
  port_event_signal(e);
  port_event_signal(e);  // an event counts no signals: still one wake
  EXPECT_EQ(port_event_wait(e, 0), 1);
  EXPECT_EQ(port_event_wait(e, 0), 0);
  port_event_free(e);
}

TEST(PlatformEvents, SignalBeforeTheWaitIsNotLost) {
  port_event* e = port_event_new();
  port_event_signal(e);
  double t0 = now_s();
  EXPECT_EQ(port_event_wait(e, 60000), 1);
  // The bound is loose so a slow machine still passes; the point is that the wait ended long
  // before its 60000 ms deadline.
  EXPECT_LT(now_s() - t0, 30.0);  // returned at once, not at the deadline
  EXPECT_EQ(port_event_wait(e, 0), 0);
  port_event_free(e);
}

TEST(PlatformEvents, TimedOutWaitWaitsItsTimeAndReturnsZero) {
  port_event* e = port_event_new();
  double t0 = now_s();
  EXPECT_EQ(port_event_wait(e, 50), 0);
  EXPECT_GE(now_s() - t0, 0.049);
  port_event_free(e);
}

struct waker {
  port_event* e;
  double delay_ms;
};

TEST(PlatformEvents, SignalFromAnotherThreadWakesTheWaiter) {
  waker w{port_event_new(), 20};
  port_thread* t = nullptr;
  ASSERT_EQ(port_thread_start(
                [](void* p) {
                  auto* w = static_cast<waker*>(p);
                  sleep_ms(w->delay_ms);
                  port_event_signal(w->e);
                },
                &w, &t),
            1);
  double t0 = now_s();
  EXPECT_EQ(port_event_wait(w.e, 60000), 1);
  EXPECT_LT(now_s() - t0, 30.0);
  EXPECT_EQ(port_event_wait(w.e, 0), 0);  // the wake cleared it
  port_thread_join(t);
  port_event_free(w.e);
}

struct two_waiters {
  port_event* e;
  std::atomic<int> woken{0};
};

TEST(PlatformEvents, OneSignalWakesOneWaiter) {
  two_waiters s;
  s.e = port_event_new();
  auto wait = [](void* p) {
    auto* s = static_cast<two_waiters*>(p);
    // Each waiter adds 1 if woken and 0 after its 300 ms timeout; the signal comes 30 ms after the
    // starts, so both are waiting, and a total of 1 shows that one signal wakes one waiter.
    s->woken += port_event_wait(s->e, 300);
  };
  port_thread* a = nullptr;
  port_thread* b = nullptr;
  ASSERT_EQ(port_thread_start(wait, &s, &a), 1);
  ASSERT_EQ(port_thread_start(wait, &s, &b), 1);
  sleep_ms(30);
  port_event_signal(s.e);
  port_thread_join(a);
  port_thread_join(b);
  EXPECT_EQ(s.woken.load(), 1);
  port_event_free(s.e);
}

TEST(PlatformTime, ClockAdvancesAcrossASleep) {
  double t0 = now_s();
  EXPECT_GT(t0, 0.0);
  // Zero and negative sleeps must simply return; only the 20 ms sleep counts toward the 0.019 s
  // check.
  sleep_ms(0);
  sleep_ms(-5);
  sleep_ms(20);
  EXPECT_GE(now_s() - t0, 0.019);
}

// Runs fn on its own thread and waits at most `limit` for it; a thread that
// never ends is left behind (detached), so the test fails instead of hanging.
bool finishes_within(std::chrono::seconds limit, std::function<void()> fn) {
  // Held through a shared_ptr so a detached thread that outlives this function still has its
  // mutex, condition and flag.
  struct shared {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
  };
  auto s = std::make_shared<shared>();
  std::thread t([s, fn] {
    fn();
    std::lock_guard<std::mutex> lock(s->m);
    s->done = true;
    s->cv.notify_all();
  });
  std::unique_lock<std::mutex> lock(s->m);
  // The predicate covers a thread that finished before the wait began, and spurious wakes.
  const bool done = s->cv.wait_for(lock, limit, [&] { return s->done; });
  lock.unlock();
  // A running std::thread can be neither joined without hanging nor destroyed while joinable (that
  // calls std::terminate), so an unfinished one is detached.
  if (done)
    t.join();
  else
    t.detach();
  return done;
}

TEST(PlatformEvents, TimedWaitsWhoseDeadlineCarriesIntoTheNextSecond) {
  // The deadline's nanoseconds carry into the seconds, never a second too
  // many or an invalid field (which would end the wait at once).
  struct row {
    long sec, nsec;
    int ms;
    long want_sec, want_nsec;
  };
  // For example 10.6 s plus 1999 ms is 12.599 s, giving {12, 599000000}; 10.949999999 s plus 50 ms
  // stays within second 10, while 10.95 s plus 50 ms reaches exactly 11 s and must become {11, 0},
  // not {10, 1000000000}.
  const row rows[] = {
      {10, 0, 50, 10, 50000000},          {10, 949999999, 50, 10, 999999999},
      {10, 950000000, 50, 11, 0},         {10, 999999999, 1, 11, 999999},
      {10, 500000000, 2500, 13, 0},       {10, 600000000, 1999, 12, 599000000},
      {0, 0, 1000, 1, 0},
  };
  for (const row& r : rows) {
    const timespec got = port_deadline_after(timespec{r.sec, r.nsec}, r.ms);
    EXPECT_EQ(got.tv_sec, r.want_sec) << r.sec << "." << r.nsec << " + " << r.ms << " ms";
    EXPECT_EQ(got.tv_nsec, r.want_nsec) << r.sec << "." << r.nsec << " + " << r.ms << " ms";
  }
  // And the waits themselves: 25 waits of 50 ms span more than a second,
  // so a real deadline carries at least once (the emulation thread's 2 ms
  // waits take that path all the time). Each waits its whole time; how
  // much longer a busy machine makes it is not the wait's to say.
  auto durations = std::make_shared<std::vector<double>>();
  port_event* e = port_event_new();
  ASSERT_NE(e, nullptr);
  // durations is captured as a shared_ptr so a loop left running detached after the limit still
  // writes into a live vector.
  const bool ended = finishes_within(std::chrono::seconds(60), [e, durations] {
    for (int i = 0; i < 25; i++) {
      double t0 = now_s();
      port_event_wait(e, 50);
      durations->push_back(now_s() - t0);
    }
  });
  ASSERT_TRUE(ended) << "a timed wait never ended";
  ASSERT_EQ(durations->size(), 25u);
  for (size_t i = 0; i < durations->size(); i++) EXPECT_GE((*durations)[i], 0.049) << i;
  port_event_free(e);
}

TEST(PlatformEvents, TheShortestWaitsReallyWait) {
  port_event* e = port_event_new();
  double t0 = now_s();
  EXPECT_EQ(port_event_wait(e, 1), 0);
  EXPECT_GE(now_s() - t0, 0.00099);
  t0 = now_s();
  sleep_ms(1);
  EXPECT_GE(now_s() - t0, 0.00099);
  t0 = now_s();
  sleep_ms(0.5);
  // sleep_ms takes fractional milliseconds; 0.5 must not be truncated to no sleep at all.
  EXPECT_GE(now_s() - t0, 0.00049) << "fractions of a millisecond count";
  port_event_free(e);
}

TEST(PlatformTime, NowIsTheMonotonicClockInSeconds) {
  for (int i = 0; i < 100; i++) {
    timespec a{}, b{};
    clock_gettime(CLOCK_MONOTONIC, &a);
    const double now = now_s();
    clock_gettime(CLOCK_MONOTONIC, &b);
    // The same seconds conversion as now_s is expected to use; the 1e-6 tolerance absorbs double
    // rounding when tv_sec is large.
    const double before = static_cast<double>(a.tv_sec) + static_cast<double>(a.tv_nsec) / 1e9;
    const double after = static_cast<double>(b.tv_sec) + static_cast<double>(b.tv_nsec) / 1e9;
    ASSERT_GE(now, before - 1e-6) << i;
    ASSERT_LE(now, after + 1e-6) << i;
  }
}

// Doing nothing is enough: an installed handler, unlike SIG_IGN, makes a blocking sleep return
// early with EINTR.
void ignore_signal(int) {}

TEST(PlatformTime, ASignalDoesNotCutASleepShort) {
  struct sigaction quiet {}, old {};
  quiet.sa_handler = ignore_signal;
  sigemptyset(&quiet.sa_mask);
  quiet.sa_flags = 0;  // no restart: the signal interrupts nanosleep
  ASSERT_EQ(sigaction(SIGUSR1, &quiet, &old), 0);
  const pthread_t sleeper = pthread_self();
  std::atomic<int> sent{0};
  // Five signals 15 ms apart land inside the 150 ms sleep; sleep_ms must resume after each
  // interruption for the total to reach 0.149 s.
  std::thread poker([&] {
    for (int i = 0; i < 5; i++) {
      std::this_thread::sleep_for(std::chrono::milliseconds(15));
      pthread_kill(sleeper, SIGUSR1);
      sent++;
    }
  });
  const double t0 = now_s();
  sleep_ms(150);
  const double slept = now_s() - t0;
  poker.join();
  // Puts the earlier SIGUSR1 action back so later tests see the process as it was.
  sigaction(SIGUSR1, &old, nullptr);
  EXPECT_GE(sent.load(), 1);
  EXPECT_GE(slept, 0.149);
}

// A process that ends while a thread of its may still run: what it wrote
// to its standard streams goes out, the exit-time clean-up does not run.
TEST(PlatformExit, EndsAtOnceAfterFlushingTheStandardStreams) {
  temp_dir dir;
  // Static so the capture-free atexit lambda in the child can still reach ran_path.
  static std::string out_path, ran_path;
  out_path = dir / "out.txt";
  ran_path = dir / "ran";
  const pid_t pid = fork();
  if (pid == 0) {
    if (!std::freopen(out_path.c_str(), "w", stdout)) _exit(98);
    // Full buffering with room to spare keeps the printed text in the buffer, so the file receives
    // it only if port_exit_now flushes stdout before ending.
    std::setvbuf(stdout, nullptr, _IOFBF, 4096);
    std::printf("written before the end");
    // The marker file appears only if exit handlers run; its absence shows that port_exit_now
    // skipped them.
    std::atexit([] { spit(ran_path, "the exit handlers ran"); });
    port_exit_now(7);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 7);
  EXPECT_EQ(slurp(out_path), "written before the end");
  EXPECT_FALSE(std::filesystem::exists(ran_path));
}

// A lost X display or a closed terminal: the write fails, and the program
// lives on to say so and end in order.
TEST(PlatformSignals, AWriteToAPipeWithoutReaderFailsInsteadOfEndingTheProcess) {
  const pid_t pid = fork();
  if (pid == 0) {
    // With broken pipes ignored, the write returns -1 with EPIPE instead of killing the child;
    // raising SIGPIPE next checks that the signal itself is ignored too, and a death by signal
    // shows as WIFEXITED being false.
    port_ignore_broken_pipes();
    int fds[2];
    if (pipe(fds) != 0) _exit(97);
    close(fds[0]);
    const bool refused = write(fds[1], "x", 1) == -1 && errno == EPIPE;
    raise(SIGPIPE);  // as sent from outside
    _exit(refused ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
