// Watched children: the start (fork and exec from the watching thread),
// the thread's loop over the child's pipes and its group's size and CPU
// time, the kernel's bound on its data from the base on, the kill and
// reaping of its process group, and the child's own side of its end with
// the watch.
#include "platform/platform_watched_child.h"
#include "platform/platform.h"
#include "platform/platform_cpu_wait.h"
#include "platform/platform_process_tree.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <iterator>
#include <mutex>
#include <string_view>
#include <poll.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

struct watched_child {
  std::string path;
  std::vector<std::string> argv;
  std::string input;
  child_budgets budgets;
  std::mutex lock;  // guards outcome and stop
  std::condition_variable ended;
  child_outcome outcome;
  bool stop = false;
  bool released = false;    // its owner let go: the thread frees it
  bool thread_done = false; // the thread no longer touches it
};

namespace {

constexpr int poll_ms = 10;

// The child's word to its watch that a fault of its own follows an
// allocation its data limit refused. No line of a program's own begins
// with a tab.
constexpr char refused_words[] = "\tdata limit refused\n";
// A fault within this much of the data limit follows a refusal too.
constexpr double refused_near_mb = 64;

// The children running now, each the leader of its group, for the
// program's exits that cannot wait for their watches (0: a free place).
// Lock-free: read by a process on its way out, wherever it stands.
static_assert(std::atomic<int>::is_always_lock_free);
std::atomic<int> running[watched_children_max];
// Children between their fork and their place in the list.
std::atomic<int> spawning{0};
// The process is on its way out (watched_children_end_now): no child is
// reaped from then on, so that none of the numbers it reads and signals
// goes to another process meanwhile; and the reaps under way (between
// their look at `ending` and the reap's end) are waited for.
std::atomic<int> ending{0};
std::atomic<int> reaping{0};

void note_running(pid_t pid) {
  for (std::atomic<int>& place : running) {
    int free_place = 0;
    if (place.compare_exchange_strong(free_place, int(pid))) return;
  }
  // More at once than there is room for: its death signal still ends it
  // with this process.
}

void forget_running(pid_t pid) {
  for (std::atomic<int>& place : running) {
    int known = int(pid);
    if (place.compare_exchange_strong(known, 0)) return;
  }
}

// Forks and execs from the calling thread: the child asks to be killed
// when that thread ends, so it cannot outlive its watch, and takes in
// what its own children leave behind when they end, so that it stays in
// sight and its CPU time counted. Only async-signal-safe calls between the
// fork and the exec. -1 on failure. *exec_read is a pipe's end that reads
// its end (nothing more to read) once the exec has replaced the copy of
// this process: until then the child's size is this program's.
pid_t spawn(const char* path, char* const* argv, int in_fd, int out_fd, int* exec_read) {
  int exec_fds[2];
  if (pipe2(exec_fds, O_CLOEXEC) != 0) return -1;
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid != 0) {
    // Both sides make the group, so that a kill right after the fork
    // reaches it whichever runs first.
    if (pid > 0) setpgid(pid, pid);
    close(exec_fds[1]);
    if (pid < 0) close(exec_fds[0]);
    *exec_read = pid > 0 ? exec_fds[0] : -1;
    return pid;
  }
  const int exec_write = exec_fds[1];
  if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent) _exit(127);
  prctl(PR_SET_CHILD_SUBREAPER, 1);
  setpgid(0, 0);
  if (dup2(in_fd, STDIN_FILENO) < 0 || dup2(out_fd, STDOUT_FILENO) < 0) _exit(127);
  // Nothing of the parent's but the three standard streams: a write end of
  // another child's pipe kept open here would hold that pipe's end off.
  // The exec's own pipe stays: it closes with the exec.
  if (exec_write < 3 || (exec_write > 3 && close_range(3, unsigned(exec_write) - 1, 0) != 0) ||
      close_range(unsigned(exec_write) + 1, ~0U, 0) != 0)
    for (int fd = 3; fd < 4096; ++fd)  // a kernel older than close_range
      if (fd != exec_write) close(fd);
  struct sigaction plain {};
  plain.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig) sigaction(sig, &plain, nullptr);
  // Its group is never the terminal's foreground: what it writes there must
  // not stop it (a terminal set to "tostop").
  struct sigaction ignored {};
  ignored.sa_handler = SIG_IGN;
  sigaction(SIGTTOU, &ignored, nullptr);
  sigaction(SIGTTIN, &ignored, nullptr);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  execv(path, argv);
  _exit(127);
}

struct pipes {
  int in_read = -1, in_write = -1, out_read = -1, out_write = -1, exec_read = -1;
  ~pipes() {
    for (int fd : {in_read, in_write, out_read, out_write, exec_read})
      if (fd >= 0) close(fd);
  }
};

void close_fd(int* fd) {
  if (*fd >= 0) close(*fd);
  *fd = -1;
}

// What the thread keeps of the child's output while it runs.
struct reader {
  child_outcome* outcome;
  const std::string* base_line;
  std::string partial;
  bool cutting = false;  // the rest of a line over the length is dropped
  bool base_seen = false;
  bool refused = false;  // the child said its data limit refused it

  void add_line(std::string line) {
    if (line == std::string_view(refused_words, sizeof refused_words - 2)) {
      refused = true;
      return;
    }
    if (!base_seen && !base_line->empty() && line.starts_with(*base_line)) base_seen = true;
    if (outcome->lines.size() < child_lines_max) outcome->lines.push_back(std::move(line));
  }
  void take(const char* data, size_t size) {
    for (size_t i = 0; i < size; ++i) {
      const char c = data[i];
      if (c == '\n') {
        if (!cutting) add_line(std::move(partial));
        partial.clear();
        cutting = false;
      } else if (cutting) {
        continue;
      } else if (partial.size() < child_line_max) {
        partial += c;
      } else {
        add_line(std::move(partial));
        partial.clear();
        cutting = true;
      }
    }
  }
  void finish() {
    if (!partial.empty()) add_line(std::move(partial));
    partial.clear();
  }
};

// Reads what is there without waiting; false at the end of the stream.
bool read_available(int fd, reader* r) {
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) {
      r->take(buffer, size_t(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
  }
}

// Writes what the pipe takes without waiting; false once the input is
// done with (all written, or the child closed its end).
bool write_available(int fd, const std::string& input, size_t* written) {
  while (*written < input.size()) {
    const ssize_t n = write(fd, input.data() + *written, input.size() - *written);
    if (n > 0) {
      *written += size_t(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    // EPIPE: the signal it raised waits, blocked, on this thread; taken here.
    const timespec zero{};
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    sigtimedwait(&pipe_signal, nullptr, &zero);
    return false;
  }
  return false;
}

// Ends the child and every process it started, whatever group or session
// they made, while it is still unreaped (so that its number cannot have
// gone to another process), then reaps it. What its end left behind (it
// ended by itself: its children went up to init) is ended too, as it was
// read last; and its group once more, for whatever left the tree but not
// the group.
// Before its exec the child has started nothing, and has perhaps not yet
// set its death signal: it is killed at once, never stopped, since a stop
// taken then would outlive a parent killed before the kill.
int end_and_reap(pid_t pid, const std::vector<tree_process>& left_behind, bool execed = true) {
  std::vector<tree_process> roots = left_behind;
  tree_process child;
  child.pid = int(pid);
  roots.push_back(child);
  if (execed) end_process_trees(roots);
  kill(-pid, SIGKILL);
  kill(pid, SIGKILL);
  // Reaped, its number may go to another process: out of the list first.
  forget_running(pid);
  siginfo_t info{};
  while (waitid(P_PID, id_t(pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
  }
  int status = SIGKILL;  // as if killed, when left unreaped
  reaping.fetch_add(1);
  // The program is ending and may be reading this number (the list, its
  // children): the child is left unreaped for the little that is left.
  if (!ending.load()) {
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  reaping.fetch_sub(1);
  return status;
}

// A number of kB after `field` in the text of a /proc status file; -1
// without it. Plain code: the fault handler reads its own status with it.
long status_kb(const char* text, const char* field) {
  const char* at = std::strstr(text, field);
  if (!at) return -1;
  at += std::strlen(field);
  while (*at == ' ' || *at == '\t') ++at;
  long kb = 0;
  for (; *at >= '0' && *at <= '9'; ++at) kb = kb * 10 + (*at - '0');
  return kb;
}

// Reads a /proc status file whole into text (NUL-ended); false without it.
// Plain system calls only.
bool read_status(const char* path, char* text, size_t size) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  size_t got = 0;
  while (got + 1 < size) {
    const ssize_t n = read(fd, text + got, size - 1 - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += size_t(n);
  }
  close(fd);
  text[got] = 0;
  return got > 0;
}

// Each process of the tree may map no more private writable memory than
// it has now, the budget's growth and a margin: what it asks for past that
// the kernel refuses at once, however fast it asks. Its limit is never
// raised. Returns the root's limit in MB, -1 where it could not be set.
double limit_data(const std::vector<tree_process>& tree, double growth_mb) {
  double root_mb = -1;
  for (const tree_process& t : tree) {
    char path[64], text[4096];
    snprintf(path, sizeof path, "/proc/%d/status", t.pid);
    const long data_kb = read_status(path, text, sizeof text) ? status_kb(text, "\nVmData:") : -1;
    rlimit old{};
    if (data_kb < 0 || prlimit(t.pid, RLIMIT_DATA, nullptr, &old) != 0) continue;
    const double mb = double(data_kb) / 1024 + growth_mb + child_data_margin_mb;
    const auto bytes = rlim_t(mb * 1024 * 1024);
    const rlimit bound{std::min(bytes, old.rlim_cur), std::min(bytes, old.rlim_max)};
    if (prlimit(t.pid, RLIMIT_DATA, &bound, nullptr) == 0 && t.pid == tree.front().pid)
      root_mb = double(bound.rlim_cur) / (1024 * 1024);
  }
  return root_mb;
}

void set_nonblocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

// Whether the child has replaced the copy of this process by its exec (or
// ended), read from the exec's pipe, which is closed once it tells.
bool exec_done(int* exec_read) {
  if (*exec_read < 0) return true;
  char ignored;
  const ssize_t n = read(*exec_read, &ignored, 1);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return false;
  close_fd(exec_read);
  return true;
}

void watch(watched_child* c) {
  // A write to a pipe whose reader is gone must not end the parent.
  sigset_t pipe_signal;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);

  child_outcome outcome;
  outcome.limit_mb = c->budgets.early_mb;
  const double start = now_s();
  // The last time its group's CPU time grew by child_stall_progress.
  double progress_at = start, progress_cpu = 0;
  // The time since then that was the check's own: its processes kept from
  // the cores by other programs are slow, not stalled. The clock bounds it.
  const double cores = usable_cores();
  double stalled_for = 0, looked_at = start;
  thread_sched sched_at_progress, sched_looked_at;
  auto finish = [&](child_end end, int code) {
    outcome.end = end;
    outcome.code = code;
    outcome.seconds = now_s() - start;
    std::lock_guard<std::mutex> guard(c->lock);
    c->outcome = std::move(outcome);
    c->ended.notify_all();
  };

  pipes p;
  int in_fds[2], out_fds[2];
  if (pipe2(in_fds, O_CLOEXEC) != 0) return finish(child_end::not_started, 0);
  p.in_read = in_fds[0], p.in_write = in_fds[1];
  if (pipe2(out_fds, O_CLOEXEC) != 0) return finish(child_end::not_started, 0);
  p.out_read = out_fds[0], p.out_write = out_fds[1];
  std::vector<char*> argv;
  for (std::string& a : c->argv) argv.push_back(a.data());
  argv.push_back(nullptr);
  if (c->argv.empty() || c->path.empty()) return finish(child_end::not_started, 0);
  spawning.fetch_add(1);
  const pid_t pid = spawn(c->path.c_str(), argv.data(), p.in_read, p.out_write, &p.exec_read);
  if (pid >= 0) note_running(pid);
  spawning.fetch_sub(1);
  if (pid < 0) return finish(child_end::not_started, 0);
  set_nonblocking(p.exec_read);
  close_fd(&p.in_read);
  close_fd(&p.out_write);
  set_nonblocking(p.in_write);
  set_nonblocking(p.out_read);
  if (c->input.empty()) close_fd(&p.in_write);

  reader r{&outcome, &c->budgets.base_line, {}, false, false};
  size_t written = 0;
  cpu_ledger ledger;
  for (;;) {
    {
      std::lock_guard<std::mutex> guard(c->lock);
      if (c->stop) break;
    }
    pollfd fds[2];
    nfds_t count = 0;
    if (p.out_read >= 0) fds[count++] = {p.out_read, POLLIN, 0};
    if (p.in_write >= 0) fds[count++] = {p.in_write, POLLOUT, 0};
    if (count)
      poll(fds, count, poll_ms);
    else
      sleep_ms(poll_ms);
    if (p.in_write >= 0 && !write_available(p.in_write, c->input, &written)) close_fd(&p.in_write);
    if (p.out_read >= 0 && !read_available(p.out_read, &r)) close_fd(&p.out_read);
    siginfo_t info{};
    if (r.base_seen && outcome.base_mb < 0 &&
        waitid(P_PID, id_t(pid), &info, WSTOPPED | WNOHANG) == 0 && info.si_pid == pid) {
      // Read into the ledger too: what it started by now is known, should
      // it end as soon as it goes on.
      const std::vector<tree_process> tree = process_tree(int(pid));
      outcome.base_mb = 0;
      for (const tree_process& t : tree) outcome.base_mb += t.mb;
      outcome.cpu_seconds = cpu_ledger_add(&ledger, tree);
      outcome.limit_mb = outcome.base_mb + c->budgets.growth_mb;
      outcome.data_limit_mb = limit_data(tree, c->budgets.growth_mb);
      kill(pid, SIGCONT);
    }
    info = {};
    const bool exited = waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
    if (exited) {
      // What it wrote before it ended is in the pipe; a process left in
      // its group may hold the pipe open, so nothing more is waited for.
      if (p.out_read >= 0) read_available(p.out_read, &r);
      r.finish();
      // Unreaped, it still tells its CPU time; what it started is no
      // longer below it.
      const std::vector<tree_process> left_behind = ledger.last;
      outcome.cpu_seconds = cpu_ledger_add(&ledger, process_tree(int(pid)));
      const int status = end_and_reap(pid, left_behind);
      const int code = WIFSIGNALED(status) ? WTERMSIG(status) : WEXITSTATUS(status);
      // Refused by the kernel's bound, it passed the budget as surely as
      // one the watch saw pass it.
      if (r.refused && outcome.data_limit_mb > 0) {
        outcome.refused = true;
        return finish(child_end::over_memory, code);
      }
      if (WIFSIGNALED(status)) return finish(child_end::signalled, WTERMSIG(status));
      return finish(child_end::exited, WEXITSTATUS(status));
    }
    exec_done(&p.exec_read);
    const std::vector<tree_process> tree = process_tree(int(pid));
    double mb = 0;
    // Before its exec the child is a copy of this program, whose pages it
    // shares: they are not its size.
    if (p.exec_read < 0)
      for (const tree_process& t : tree) mb += t.mb;
    outcome.peak_mb = std::max(outcome.peak_mb, mb);
    outcome.cpu_seconds = cpu_ledger_add(&ledger, tree);
    const double now = now_s();
    thread_sched sched;
    bool ready = false;
    for (const tree_process& t : tree) {
      const thread_sched one = process_sched(t.pid);
      sched.ran += one.ran;
      sched.waited += one.waited;
      ready = ready || threads_ready(t.pid);
    }
    if (outcome.cpu_seconds >= progress_cpu + child_stall_progress) {
      progress_cpu = outcome.cpu_seconds;
      progress_at = now;
      sched_at_progress = sched;
      stalled_for = 0;
    } else {
      stalled_for += (now - looked_at) *
                     own_share_since_look(sched, sched_at_progress, sched_looked_at, ready, cores, now - progress_at);
    }
    looked_at = now;
    sched_looked_at = sched;
    child_end why = child_end::running;
    if (mb > outcome.limit_mb)
      why = child_end::over_memory;
    else if (outcome.cpu_seconds > c->budgets.cpu_seconds)
      why = child_end::over_cpu;
    else if (stalled_for > c->budgets.stall_seconds || now - progress_at > own_time_cap_times * c->budgets.stall_seconds)
      why = child_end::stalled;
    if (why != child_end::running) {
      end_and_reap(pid, {}, exec_done(&p.exec_read));
      // What it wrote before the kill is still in the pipe: a line written
      // just before it went over is part of how it ended.
      if (p.out_read >= 0) read_available(p.out_read, &r);
      r.finish();
      return finish(why, SIGKILL);
    }
  }
  // Its owner let go of it.
  end_and_reap(pid, {}, exec_done(&p.exec_read));
  r.finish();
  finish(child_end::signalled, SIGKILL);
}

// The thread's whole life: it frees the handle when its owner has let go.
void watch_and_release(watched_child* c) {
  const own_thread_scope own;
  watch(c);
  bool released = false;
  {
    std::lock_guard<std::mutex> guard(c->lock);
    c->thread_done = true;
    released = c->released;
  }
  if (released) delete c;
}

// The process that called watched_child_enter, and the one forking now
// (set before each fork, so that the copy knows who made it).
pid_t entered = 0;
pid_t forking = 0;
// Where its word to the watch goes (watched_child_words_to).
int words_fd = STDOUT_FILENO;

void before_fork() { forking = getpid(); }

// A process it forks dies with the thread that forked it (a helper forked
// by a thread that ends goes with it), stopped or not:
// a kill of the watched child then takes its own children with it, when
// nobody is left to end them. Only its own: what they fork in turn may
// outlive its parent, as a daemon's double fork does, and is ended by its
// group or by the watch.
void after_fork_in_child() {
  if (forking != entered) return;
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != entered) raise(SIGKILL);
}

// The signals of a fault of its own: what it started goes before it.
constexpr int fault_signals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP, SIGSYS};
struct sigaction before_fault[std::size(fault_signals)];

// Whether a fault follows an allocation its data limit refused: the
// faulting thread's last error says so (a driver that takes a null from
// malloc, or aborts on it), or its data is at its limit. Plain system
// calls only.
bool refused_by_limit(int error) {
  rlimit limit{};
  if (getrlimit(RLIMIT_DATA, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return false;
  if (error == ENOMEM) return true;
  char text[4096];
  const long data_kb = read_status("/proc/self/status", text, sizeof text) ? status_kb(text, "\nVmData:") : -1;
  return data_kb >= 0 && double(data_kb) / 1024 + refused_near_mb >= double(limit.rlim_cur) / (1024 * 1024);
}

void fault(int sig) {
  const int error = errno;
  // Only the watched child's word counts: a helper of its that crashes is
  // not its end.
  if (getpid() == entered && refused_by_limit(error)) {
    [[maybe_unused]] const ssize_t n = write(words_fd, refused_words, sizeof refused_words - 1);
  }
  end_own_descendants();
  // Ended as it would have ended without this handler (by the signal, or
  // by whoever handled it before).
  for (size_t i = 0; i < std::size(fault_signals); ++i)
    if (fault_signals[i] == sig) sigaction(sig, &before_fault[i], nullptr);
  raise(sig);
}

}  // namespace

watched_child* watched_child_start(std::string path, std::vector<std::string> argv, std::string input,
                                   const child_budgets& budgets) {
  // An end by exit() does not wait for the watches either.
  [[maybe_unused]] static const int at_exit = std::atexit(watched_children_end_now);
  auto* c = new watched_child;
  c->path = std::move(path);
  c->argv = std::move(argv);
  c->input = std::move(input);
  c->budgets = budgets;
  try {
    std::thread(watch_and_release, c).detach();
  } catch (const std::system_error&) {
    delete c;
    return nullptr;
  }
  return c;
}

watched_child* watched_child_start(std::vector<std::string> argv, std::string input, const child_budgets& budgets) {
  std::string path = argv.empty() ? std::string() : argv[0];
  return watched_child_start(std::move(path), std::move(argv), std::move(input), budgets);
}

bool watched_child_done(watched_child* c, child_outcome* out) { return watched_child_wait(c, 0, out); }

bool watched_child_wait(watched_child* c, double seconds, child_outcome* out) {
  if (!c) return false;
  std::unique_lock<std::mutex> guard(c->lock);
  const auto over = [c] { return c->outcome.end != child_end::running; };
  if (!c->ended.wait_for(guard, std::chrono::duration<double>(std::max(seconds, 0.0)), over)) return false;
  if (out) *out = c->outcome;
  return true;
}

void watched_child_free(watched_child* c) {
  if (!c) return;
  bool done = false;
  {
    std::lock_guard<std::mutex> guard(c->lock);
    c->stop = true;
    c->released = true;
    done = c->thread_done;
  }
  if (done) delete c;
}

void watched_child_enter() {
  prctl(PR_SET_CHILD_SUBREAPER, 1);
  struct sigaction on_fault {};
  on_fault.sa_handler = fault;
  sigemptyset(&on_fault.sa_mask);
  for (size_t i = 0; i < std::size(fault_signals); ++i) sigaction(fault_signals[i], &on_fault, &before_fault[i]);
  // Only the leader of a group of its own is a watched child.
  if (getpgrp() != getpid()) return;
  static bool handlers_set = false;
  entered = getpid();
  if (!handlers_set) pthread_atfork(before_fork, nullptr, after_fork_in_child);
  handlers_set = true;
  // Its death signal is SIGKILL, set before the exec and kept again here:
  // the one signal a stopped process obeys. Its watch may have stopped it
  // to end it, or to read its size, when the watch's process is killed.
  const pid_t parent = getppid();
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != parent) raise(SIGKILL);
}

void watched_child_words_to(int fd) { words_fd = fd; }

void watched_child_exit(int status) {
  end_own_descendants();
  port_exit_now(status);
}

void watched_children_end_now() {
  // No reap from here on, and none under way (a zombie's reap is quick; a
  // bound only a hang reaches): every number read below stays its child's.
  ending.store(1);
  for (int i = 0; i < 1000 && reaping.load(); ++i) {
    const timespec moment{0, 1000000};
    nanosleep(&moment, nullptr);
  }
  // A child whose watch has not yet noted it may have started its own
  // children already (the watch's thread kept from running for a while):
  // it is among this process's children that lead a group.
  if (spawning.load()) kill_child_groups();
  for (std::atomic<int>& place : running) {
    const int pid = place.load();
    if (pid <= 0) continue;
    kill(-pid, SIGKILL);
    kill(pid, SIGKILL);
  }
}

double process_memory_mb(int pid) {
  char path[64];
  if (pid)
    snprintf(path, sizeof path, "/proc/%d/status", pid);
  else
    snprintf(path, sizeof path, "/proc/self/status");
  FILE* f = fopen(path, "re");
  if (!f) return -1;
  char line[256];
  long kb = 0;
  while (fgets(line, sizeof line, f)) {
    long value = 0;
    if (sscanf(line, "VmRSS: %ld kB", &value) == 1 || sscanf(line, "VmSwap: %ld kB", &value) == 1) kb += value;
  }
  fclose(f);
  return double(kb) / 1024.0;
}
