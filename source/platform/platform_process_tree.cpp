// Process trees: the children of every thread of a process read from
// /proc with plain system calls, the tree's readings, the CPU ledger over
// them, and the end of a tree, from its watch or from its root itself.
#include "platform/platform_process_tree.h"
#include "platform/platform.h"
#include "platform/platform_tree_end_guard.h"
#include "platform/platform_watched_child.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>
#include <unordered_map>

namespace {

// Appends the decimal digits of n (not negative) at `at`; returns the end.
char* put_number(char* at, long n) {
  char digits[24];
  int count = 0;
  do {
    digits[count++] = char('0' + n % 10);
    n /= 10;
  } while (n);
  while (count) *at++ = digits[--count];
  return at;
}

char* put_text(char* at, const char* text) {
  while (*text) *at++ = *text++;
  return at;
}

// Calls each(path) with "/proc/<pid>/task/<tid>/" and room after it, for
// each thread of `pid`, until it says false. Async-signal-safe.
template <class F>
void for_each_task(int pid, F each) {
  char path[128];
  char* const task_end = put_text(put_number(put_text(path, "/proc/"), pid), "/task/");
  task_end[-1] = 0;
  const int tasks = open(path, O_RDONLY | O_CLOEXEC | O_DIRECTORY);
  if (tasks < 0) return;
  task_end[-1] = '/';
  alignas(8) char entries[2048];
  bool going = true;
  for (long n; going && (n = syscall(SYS_getdents64, tasks, entries, sizeof entries)) > 0;) {
    for (long at = 0; going && at < n;) {
      // A struct linux_dirent64: inode, offset, record length, type, name.
      unsigned short length = 0;
      std::memcpy(&length, entries + at + 16, sizeof length);
      const char* name = entries + at + 19;
      at += length;
      if (name[0] < '0' || name[0] > '9' || std::strlen(name) > 20) continue;
      going = each(path, put_text(put_text(task_end, name), "/"));
    }
  }
  close(tasks);
}

// Calls found(pid) for each child of each thread of `pid`, as the kernel
// lists them, until it says false. Async-signal-safe.
template <class F>
void for_each_child(int pid, F found) {
  bool going = true;
  for_each_task(pid, [&](char* path, char* end) {
    *put_text(end, "children") = 0;
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return true;
    char text[512];
    long child = -1;
    for (ssize_t got; going && (got = read(fd, text, sizeof text)) > 0;) {
      for (ssize_t i = 0; going && i < got; ++i) {
        if (text[i] >= '0' && text[i] <= '9') {
          child = (child < 0 ? 0 : child * 10) + (text[i] - '0');
        } else if (child >= 0) {
          going = found(int(child));
          child = -1;
        }
      }
    }
    if (going && child >= 0) going = found(int(child));
    close(fd);
    return going;
  });
}

void pause_a_moment() {
  const timespec moment{0, 1000000};
  nanosleep(&moment, nullptr);
}

// Its parent, start, state and CPU times from /proc/<pid>/stat; false when
// it is gone.
bool read_process(int pid, tree_process* p) {
  char path[64];
  snprintf(path, sizeof path, "/proc/%d/stat", pid);
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char line[1024];
  const ssize_t n = read(fd, line, sizeof line - 1);
  close(fd);
  if (n <= 0) return false;
  line[n] = 0;
  // The name in parentheses may hold anything, a ')' too.
  const char* end = strrchr(line, ')');
  unsigned long long user = 0, system = 0;
  long long child_user = 0, child_system = 0;
  if (!end || sscanf(end + 1, " %c %d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu %lld %lld %*d %*d %*d %*d %llu",
                     &p->state, &p->parent, &user, &system, &child_user, &child_system, &p->start) != 7)
    return false;
  static const double tick = double(sysconf(_SC_CLK_TCK));
  p->pid = pid;
  p->own_cpu = double(user + system) / tick;
  p->reaped_cpu = double(std::max(child_user, 0LL) + std::max(child_system, 0LL)) / tick;
  return true;
}

// A thread's state letter from its stat file (path, with room at end); 0
// for a thread gone meanwhile. Async-signal-safe.
char task_state(char* path, char* end) {
  *put_text(end, "stat") = 0;
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char line[1024];
  const ssize_t n = read(fd, line, sizeof line);
  close(fd);
  // The state follows the name, which is in parentheses and may hold a
  // ')' of its own: the last one ends it.
  const char* state = nullptr;
  for (ssize_t i = 0; i + 2 < n; ++i)
    if (line[i] == ')') state = line + i + 2;
  return state ? *state : 0;
}

// Whether every thread of `pid` has ended. A process whose first thread
// has exited shows as a zombie while its other threads live on, and the
// children it started are handed to those threads, not yet to an
// ancestor: it is not gone until they are.
bool threads_ended(int pid) {
  bool ended = true;
  for_each_task(pid, [&](char* path, char* end) {
    const char state = task_state(path, end);
    if (state && state != 'Z' && state != 'X') ended = false;
    return ended;
  });
  return ended;
}

// A process held for its end: by a descriptor of its own where the kernel
// gives one, so that a signal never reaches another that took its number.
struct held {
  int pid = 0;
  int fd = -1;
  unsigned long long start = 0;
  bool ended = false;
};

void send(const held& h, int sig) { signal_process(h.fd, h.pid, h.start, sig); }

// Whether a held process has ended (a zombie counts), without waiting.
bool has_ended(const held& h) {
  if (h.fd >= 0) {
    pollfd p{h.fd, POLLIN, 0};
    return poll(&p, 1, 0) > 0;
  }
  tree_process now;
  return !read_process(h.pid, &now) || now.start != h.start || (now.state == 'Z' && threads_ended(h.pid));
}

constexpr int end_passes_max = 1000;
constexpr double end_wait_seconds = 10;

}  // namespace


bool process_parent_start(int pid, int* parent, unsigned long long* start) {
  char path[64];
  *put_text(put_number(put_text(path, "/proc/"), pid), "/stat") = 0;
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char line[1024];
  const ssize_t n = read(fd, line, sizeof line);
  close(fd);
  // After the name's last ')': the state, the parent, then the start
  // time as the twentieth figure.
  ssize_t at = -1;
  for (ssize_t i = 0; i < n; ++i)
    if (line[i] == ')') at = i + 1;
  if (at < 0) return false;
  unsigned long long fields[20] = {};
  int field = -1;
  bool in_field = false;
  for (ssize_t i = at; i < n; ++i) {
    const char c = line[i];
    if (c == ' ' || c == '\n') {
      in_field = false;
      continue;
    }
    if (!in_field) {
      in_field = true;
      if (++field == 20) break;
    }
    if (c >= '0' && c <= '9') fields[field] = fields[field] * 10 + unsigned(c - '0');
  }
  if (field < 19) return false;
  *parent = int(fields[1]);
  *start = fields[19];
  return true;
}

void signal_process(int handle, int pid, unsigned long long start, int sig) {
  if (handle >= 0) {
    syscall(SYS_pidfd_send_signal, handle, sig, nullptr, 0);
    return;
  }
  int parent = 0;
  unsigned long long now = 0;
  if (pid > 0 && process_parent_start(pid, &parent, &now) && now == start) kill(pid, sig);
}

// Whether every thread of `pid` is stopped (or ended): then it forks no
// more, and a fork it was making when the stop was sent has put its child
// in the list. A stop is only sent; a thread running, or inside fork(),
// takes it on its way out of the kernel. Async-signal-safe.
bool threads_stopped(int pid) {
  bool stopped = true;
  for_each_task(pid, [&](char* path, char* end) {
    const char state = task_state(path, end);
    if (state && state != 'T' && state != 't' && state != 'Z' && state != 'X') stopped = false;
    return stopped;
  });
  return stopped;
}

bool threads_ready(int pid) {
  bool ready = false;
  for_each_task(pid, [&](char* path, char* end) {
    ready = task_state(path, end) == 'R';
    return !ready;
  });
  return ready;
}

std::vector<tree_process> process_tree(int root) {
  std::vector<tree_process> tree;
  if (root <= 0) return tree;
  std::vector<int> pending{root};
  std::vector<int> seen;
  while (!pending.empty() && tree.size() < process_tree_max) {
    const int pid = pending.back();
    pending.pop_back();
    // A process handed on to an ancestor while the tree is read may show
    // twice.
    if (std::find(seen.begin(), seen.end(), pid) != seen.end()) continue;
    seen.push_back(pid);
    tree_process p;
    if (!read_process(pid, &p)) {
      if (pid == root) return tree;
      continue;
    }
    p.mb = std::max(process_memory_mb(pid), 0.0);
    tree.push_back(p);
    for_each_child(pid, [&](int child) {
      pending.push_back(child);
      return pending.size() < process_tree_max;
    });
  }
  return tree;
}

tree_use process_tree_use(int root) {
  tree_use use;
  for (const tree_process& p : process_tree(root)) {
    ++use.processes;
    use.mb += p.mb;
    use.cpu_seconds += p.own_cpu + p.reaped_cpu;
  }
  return use;
}

double cpu_ledger_add(cpu_ledger* ledger, const std::vector<tree_process>& reading) {
  // A process being reaped ('X') may be in its reaper's count already:
  // it is taken as gone.
  std::vector<tree_process> now;
  now.reserve(reading.size());
  for (const tree_process& p : reading)
    if (p.state != 'X') now.push_back(p);
  std::unordered_map<int, size_t> in_now, in_last;
  for (size_t i = 0; i < now.size(); ++i) in_now[now[i].pid] = i;
  for (size_t i = 0; i < ledger->last.size(); ++i) in_last[ledger->last[i].pid] = i;
  const auto earlier = [&](const tree_process& p) -> std::optional<size_t> {
    const auto at = in_last.find(p.pid);
    if (at == in_last.end() || ledger->last[at->second].start != p.start) return std::nullopt;
    return at->second;
  };
  // What was counted of a process that has ended moves into its reaper's
  // count of reaped children: its nearest ancestor still here, else the
  // root that took it in.
  std::vector<double> counted_before(now.size(), 0);
  for (const tree_process& gone : ledger->last) {
    const auto still = in_now.find(gone.pid);
    if (still != in_now.end() && now[still->second].start == gone.start) continue;
    int up = gone.parent;
    size_t reaper = 0;
    for (size_t step = 0; step < ledger->last.size(); ++step) {
      if (const auto at = in_now.find(up); at != in_now.end()) {
        reaper = at->second;
        break;
      }
      const auto at = in_last.find(up);
      if (at == in_last.end()) break;
      up = ledger->last[at->second].parent;
    }
    if (!now.empty()) counted_before[reaper] += gone.own_cpu + gone.reaped_cpu;
  }
  std::vector<double> owed(now.size(), 0);
  for (size_t i = 0; i < now.size(); ++i) {
    const std::optional<size_t> before = earlier(now[i]);
    const double own = now[i].own_cpu - (before ? ledger->last[*before].own_cpu : 0);
    const double reaped = now[i].reaped_cpu - (before ? ledger->last[*before].reaped_cpu : 0);
    // What the last reading owed is looked for once more; a child nobody
    // waited for never arrives, and its time must not hide a later one's.
    const double owed_before = before && *before < ledger->owed.size() ? ledger->owed[*before] : 0;
    const double credit = owed_before + counted_before[i];
    ledger->seconds += std::max(own, 0.0) + std::max(reaped - credit, 0.0);
    owed[i] = std::min(std::max(credit - std::max(reaped, 0.0), 0.0), counted_before[i]);
  }
  ledger->last = std::move(now);
  ledger->owed = std::move(owed);
  return ledger->seconds;
}

void end_process_trees(const std::vector<tree_process>& roots) {
  std::vector<held> known;
  tree_end_guard guardian;
  // Held only if it is still the process meant: the root read before, or
  // a child of a held one. A zombie is not held: it starts nothing and has
  // no children, and a parent that reaps none may have thousands, which
  // would crowd the live ones out of the list. A zombie first thread with
  // others still running is not one.
  const auto hold = [&](int pid, unsigned long long start, int parent) {
    if (known.size() >= process_tree_max) return;
    for (const held& h : known)
      if (h.pid == pid) return;
    // Without a descriptor (an old kernel, or too many open) it is held
    // by its number and start time.
    const int fd = int(syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0 && errno == ESRCH) return;
    tree_process p;
    if (!read_process(pid, &p) || (p.state == 'Z' && threads_ended(pid)) || (start && p.start != start) ||
        (parent && p.parent != parent)) {
      if (fd >= 0) close(fd);
      return;
    }
    known.push_back({pid, fd, p.start, false});
    guardian.tell(pid, p.start);
  };
  for (const tree_process& r : roots) hold(r.pid, r.start, 0);
  // Stopped, a process forks no more, and hands nothing on to another
  // parent: what it started stays in sight while the rest is found. Its
  // children are trusted only once it has taken the stop: one caught
  // inside fork() adds the child as it leaves, and a kill sent before
  // then would leave that child running, handed up to init. One that
  // ended by itself meanwhile may have handed its children up the tree,
  // so two looks in a row, with every process stopped, must find nothing
  // new.
  std::vector<int> children;
  for (int pass = 0, quiet = 0; quiet < 2 && pass < end_passes_max; ++pass) {
    const size_t before = known.size();
    bool all_stopped = true;
    for (size_t i = 0; i < known.size(); ++i) {
      send(known[i], SIGSTOP);
      if (has_ended(known[i])) continue;
      if (!threads_stopped(known[i].pid)) all_stopped = false;
      children.clear();
      for_each_child(known[i].pid, [&](int child) {
        children.push_back(child);
        return children.size() < process_tree_max;
      });
      for (int child : children) hold(child, 0, known[i].pid);
    }
    quiet = known.size() == before && all_stopped ? quiet + 1 : 0;
    if (!all_stopped) pause_a_moment();
  }
  for (const held& h : known) send(h, SIGKILL);
  // Ended, their memory is free; only a process stuck in the kernel takes
  // longer than the bound.
  const double until = now_s() + end_wait_seconds;
  for (size_t left = known.size(); left && now_s() < until;) {
    left = 0;
    std::vector<pollfd> waits;
    for (held& h : known) {
      if (!h.ended) h.ended = has_ended(h);
      if (h.ended) continue;
      ++left;
      if (h.fd >= 0) waits.push_back({h.fd, POLLIN, 0});
    }
    if (!left) break;
    if (waits.size() == left)
      poll(waits.data(), waits.size(), 100);
    else
      sleep_ms(1);
  }
  for (const held& h : known)
    if (h.fd >= 0) close(h.fd);
}

namespace {

// Whether the process held so has not ended. Async-signal-safe.
bool still_there(int handle, int pid, unsigned long long start) {
  if (handle >= 0) {
    pollfd p{handle, POLLIN, 0};
    return poll(&p, 1, 0) == 0;
  }
  int parent = 0;
  unsigned long long now = 0;
  return process_parent_start(pid, &parent, &now) && now == start;
}

}  // namespace

void end_own_descendants() {
  // Each held by a descriptor where the kernel gives one, else by its
  // number and start time: a process that ends and is reaped (by a parent
  // that ignores SIGCHLD) frees its number for another.
  static int known[process_tree_max];
  static int handles[process_tree_max];
  static unsigned long long starts[process_tree_max];
  static volatile sig_atomic_t ending = 0;
  // A second call (a fault in the first, or its signal again) adds nothing.
  if (ending) return;
  ending = 1;
  size_t count = 0;
  // A child read from `parent`'s list is held only while it is still
  // that parent's: the number read may have been freed and taken since.
  const auto add = [&](int parent) {
    return [&, parent](int pid) {
      for (size_t i = 0; i < count; ++i)
        if (known[i] == pid) return true;
      if (count >= process_tree_max) return false;
      const int handle = int(syscall(SYS_pidfd_open, pid, 0));
      int now_parent = 0;
      unsigned long long start = 0;
      if (!process_parent_start(pid, &now_parent, &start) || now_parent != parent) {
        if (handle >= 0) close(handle);
        return true;
      }
      known[count] = pid;
      handles[count] = handle;
      starts[count] = start;
      ++count;
      return true;
    };
  };
  const int self = int(getpid());
  for (int pass = 0, quiet = 0; quiet < 2 && pass < end_passes_max; ++pass) {
    const size_t before = count;
    bool all_stopped = true;
    for_each_child(self, add(self));
    for (size_t i = 0; i < count; ++i) {
      signal_process(handles[i], known[i], starts[i], SIGSTOP);
      // One that has ended lists nothing: its number may be another's.
      if (!still_there(handles[i], known[i], starts[i])) continue;
      if (!threads_stopped(known[i])) all_stopped = false;
      for_each_child(known[i], add(known[i]));
    }
    quiet = count == before && all_stopped ? quiet + 1 : 0;
    if (!all_stopped) pause_a_moment();
  }
  for (size_t i = 0; i < count; ++i) {
    signal_process(handles[i], known[i], starts[i], SIGKILL);
    if (handles[i] >= 0) close(handles[i]);
  }
  ending = 0;
}

void kill_child_groups() {
  for_each_child(int(getpid()), [](int child) {
    if (getpgid(child) == child) kill(-child, SIGKILL);
    return true;
  });
}
