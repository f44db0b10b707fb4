// The end watch: the two signals that ask the program to end, and the
// thread that ends it when the main thread cannot.
#include "platform/platform_end_watch.h"

#include "platform/platform_cpu_wait.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <csignal>
#include <cstdio>
#include <new>
#include <utility>
#include <unistd.h>

namespace {

constexpr int poll_ms = 100;
constexpr int words_poll_ms = 10;

// What the signal handler writes: lock-free atomics only.
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<double>::is_always_lock_free);
std::atomic<int> signals_seen{0};
std::atomic<int> first_ask{END_NONE};  // an end_reason
std::atomic<double> asked_at{-1};
// While set (from the start to the stop), an ask is taken.
std::atomic<bool> taking{false};
std::atomic<double (*)()> clock_fn{now_s};

std::atomic<double> heard_at{-1};
std::atomic<int> drawing_frame{0};
std::atomic<double> limit_at{-1};
int signals_taken = 0;  // main thread

struct watch_state {
  end_watch_setup setup;
  port_thread* thread = nullptr;
  port_event* stop = nullptr;
  bool handlers_set = false;
  struct sigaction old_term {}, old_int {};
};
watch_state watch;

// The first ask sets the end's moment; later ones change nothing.
void take_ask(end_reason why) {
  int none = END_NONE;
  if (first_ask.compare_exchange_strong(none, why)) asked_at.store(clock_fn.load()());
}

end_reason reason_of(int sig) { return sig == SIGINT ? END_SIGINT : END_SIGTERM; }

void on_signal(int sig) {
  const int saved = errno;
  take_ask(reason_of(sig));
  signals_seen.fetch_add(1);
  errno = saved;
}

// A signal sent to the process and not yet taken by a thread: the one it
// went to may be kept from running for a while by a crowded machine, and
// the end's moment is when it came, not when that thread got a CPU. 0
// when none is waiting (or the kernel does not tell).
int signal_waiting() {
  FILE* f = std::fopen("/proc/self/status", "re");
  if (!f) return 0;
  char line[128];
  unsigned long long pending = 0;
  while (std::fgets(line, sizeof line, f))
    if (std::sscanf(line, "ShdPnd: %llx", &pending) == 1) break;
  std::fclose(f);
  for (int sig : {SIGTERM, SIGINT})
    if (pending & (1ULL << (sig - 1))) return sig;
  return 0;
}

// The watch takes the end's moment itself for a signal still waiting.
void see_waiting_signal() {
  if (asked_at.load() >= 0) return;
  if (const int sig = signal_waiting()) take_ask(reason_of(sig));
}

end_watch_times read_times() {
  end_watch_times t;
  t.asked = asked_at.load();
  if (t.asked >= 0) t.asked_by = static_cast<end_reason>(first_ask.load());
  t.time_limit = limit_at.load();
  t.heard = heard_at.load();
  return t;
}

// The last words run on a thread of their own, so that nothing they wait
// for (the log's lock, held by a thread stuck writing) can hold the end.
// A job the watch gives up on stays with its thread, which may still use it.
struct words_job {
  void (*words)();
  std::atomic<bool> done{false};
};

void say_words(void* arg) {
  auto* job = static_cast<words_job*>(arg);
  job->words();
  job->done.store(true);
}

void say_last_words() {
  auto* job = new (std::nothrow) words_job{watch.setup.last_words};
  if (!job || !port_thread_start(say_words, job, nullptr)) {
    delete job;
    host_log_urgent("Nothing was saved: no thread could be started to save it");
    return;
  }
  const double until = now_s() + watch.setup.words_wait;
  while (!job->done.load()) {
    if (now_s() >= until) {
      host_log_urgent("Saving did not finish within %g s (stuck, perhaps behind a thread inside the log): "
                      "the program ends without it",
                      watch.setup.words_wait);
      return;
    }
    sleep_ms(words_poll_ms);
  }
  delete job;
}

void end_now(end_reason why) {
  host_log_urgent("The program was asked to end (%s) and its main thread has not come back for %.0f s "
                  "(stuck, perhaps inside the graphics driver): it ends now, without its usual clean-up",
                  end_reason_name(why), watch.setup.stall);
  end_watch_end_stuck();
}

// asked: the threads' figures when the watch first saw the end asked;
// empty where the kernel does not tell.
void end_late(end_reason why, const thread_scheds& asked) {
  host_log_urgent("The program was asked to end (%s) and has not ended within %.0f s (its main thread kept from "
                  "its end, perhaps by a crowded machine): it ends now, without its usual clean-up",
                  end_reason_name(why), watch.setup.bound);
  // Whether the machine was crowded, or the orderly end too slow on a
  // machine that let it run: what the threads ran and waited for a CPU.
  const thread_scheds now = asked.empty() ? thread_scheds{} : read_thread_scheds(thread_sched_read);
  if (now.empty()) {
    host_log_urgent("The end watch: how long the program's threads waited for a CPU since the end was asked is "
                    "unknown");
  } else {
    const thread_sched grown = sched_growth(asked, now);
    host_log_urgent("The end watch: since the end was asked, the program's threads ran %.1f s and waited %.1f s for "
                    "a CPU",
                    grown.ran, grown.waited);
  }
  end_watch_end_stuck();
}

// The end's moment, and why the end is asked; negative with END_NONE while
// it is not.
double asked_at_moment(const end_watch_times& t, double now, end_reason* why) {
  double asked = t.asked;
  *why = asked >= 0 ? t.asked_by : END_NONE;
  if (t.time_limit >= 0 && t.time_limit <= now && (*why == END_NONE || t.time_limit < asked)) {
    asked = t.time_limit;
    *why = END_TIME_LIMIT;
  }
  return *why == END_NONE ? -1 : asked;
}

// The later of the end's moment and the last beat, and why the end is
// asked; negative with END_NONE while it is not.
double silent_since(const end_watch_times& t, double now, end_reason* why) {
  const double asked = asked_at_moment(t, now, why);
  if (*why == END_NONE) return -1;
  return std::max(asked, t.heard);
}

// The threads' waits for a CPU are read from the moment the silence counts
// from (to within a poll: the part before the first look counts as silence)
// to now, look by look, leaving out the looks that found the main thread
// drawing a frame.
void watch_thread(void*) {
  double since_seen = -1;
  thread_waits waits_then;  // at the last look
  double starved = 0;
  thread_scheds at_ask;  // the threads' figures at the first look that saw the end asked
  bool ask_seen = false;
  while (!port_event_wait(watch.stop, poll_ms)) {
    see_waiting_signal();
    end_watch_times t = read_times();
    const double now = clock_fn.load()();
    const double since = end_watch_since(t, now);
    if (since >= 0 && !ask_seen) {
      ask_seen = true;
      at_ask = read_thread_scheds(thread_sched_read);
    }
    thread_waits waits;
    if (since >= 0 && watch.setup.cpu_wait) waits = read_thread_waits(watch.setup.cpu_wait);
    if (since != since_seen) {
      since_seen = since;
      waits_then = waits;
      starved = 0;
    }
    // A frame's drawing is thrown away by the end: a busy machine drawing it
    // out (a heavy shader's frame can take a minute of the clock) is no
    // reason to keep the player waiting for the main thread.
    if (!drawing_frame.load()) starved += most_waited(waits_then, waits);
    waits_then = std::move(waits);
    t.starved = starved;
    if (const end_reason why = end_watch_due(t, now, watch.setup.stall); why != END_NONE) return end_now(why);
    if (const end_reason why = end_watch_overdue(t, now, watch.setup.bound); why != END_NONE) return end_late(why, at_ask);
  }
}

void take_signals() {
  struct sigaction action {};
  action.sa_handler = on_signal;
  sigemptyset(&action.sa_mask);
  // Other threads' system calls go on as if nothing had come.
  action.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &action, &watch.old_term);
  sigaction(SIGINT, &action, &watch.old_int);
  watch.handlers_set = true;
  taking.store(true);
}

void forget_signals() {
  taking.store(false);
  signals_seen.store(0);
  first_ask.store(END_NONE);
  asked_at.store(-1);
  heard_at.store(-1);
  limit_at.store(-1);
  drawing_frame.store(0);
  signals_taken = 0;
}

}  // namespace

end_reason end_watch_due(const end_watch_times& t, double now, double stall) {
  end_reason why = END_NONE;
  const double since = silent_since(t, now, &why);
  if (why == END_NONE) return END_NONE;
  // However starved, a quarter of the time counts: a program stuck on a
  // machine that never lets it run still ends within four stalls.
  const double silent = now - since;
  return silent - std::min(std::max(t.starved, 0.0), 0.75 * silent) >= stall ? why : END_NONE;
}

end_reason end_watch_overdue(const end_watch_times& t, double now, double bound) {
  end_reason why = END_NONE;
  const double asked = asked_at_moment(t, now, &why);
  return why != END_NONE && now - asked >= bound ? why : END_NONE;
}

double end_watch_since(const end_watch_times& t, double now) {
  end_reason why = END_NONE;
  return silent_since(t, now, &why);
}

const char* end_reason_name(end_reason why) {
  switch (why) {
    case END_SIGTERM: return "SIGTERM";
    case END_SIGINT: return "SIGINT";
    case END_TIME_LIMIT: return "BKM_SECONDS";
    case END_WINDOW_CLOSED: return "window closed";
    case END_DISPLAY_LOST: return "display lost";
    default: return "";
  }
}

int end_watch_start(const end_watch_setup& setup) {
  end_watch_stop();
  watch.setup = setup;
  clock_fn.store(setup.clock ? setup.clock : now_s);
  take_signals();
  watch.stop = port_event_new();
  if (!watch.stop || !port_thread_start(watch_thread, nullptr, &watch.thread)) {
    port_event_free(watch.stop);
    watch.stop = nullptr;
    host_log("The end watch could not start: a program stuck in the graphics driver will not end when asked");
    return 0;
  }
  return 1;
}

void end_watch_stop() {
  if (watch.thread) {
    port_event_signal(watch.stop);
    port_thread_join(watch.thread);
    watch.thread = nullptr;
  }
  port_event_free(watch.stop);
  watch.stop = nullptr;
  if (watch.handlers_set) {
    sigaction(SIGTERM, &watch.old_term, nullptr);
    sigaction(SIGINT, &watch.old_int, nullptr);
    watch.handlers_set = false;
  }
  forget_signals();
  clock_fn.store(now_s);
}

void end_watch_beat() {
  heard_at.store(clock_fn.load()());
}

void end_watch_end_stuck() {
  if (watch.setup.last_words) say_last_words();
  if (watch.setup.end)
    watch.setup.end(1);
  else
    port_exit_now(1);
}

void end_watch_drawing(int on) { drawing_frame.store(on ? 1 : 0); }
int end_watch_in_drawing() { return drawing_frame.load(); }

int end_watch_main_unheard() {
  if (!taking.load()) return 0;
  if (drawing_frame.load()) return 1;
  const double heard = heard_at.load();
  return heard < 0 || clock_fn.load()() - heard >= end_watch_unheard_seconds ? 1 : 0;
}

void end_watch_time_limit(double at) { limit_at.store(at); }

end_reason end_watch_asked() {
  end_reason why = END_NONE;
  asked_at_moment(read_times(), clock_fn.load()(), &why);
  return why;
}

void end_watch_ask(end_reason why) {
  if (why != END_NONE && taking.load()) take_ask(why);
}

int end_watch_take_signal() {
  const int seen = signals_seen.load();
  if (seen == signals_taken) return 0;
  signals_taken = seen;
  return 1;
}
