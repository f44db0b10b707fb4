// Threads, mutexes and auto-reset events on POSIX threads. Every queue
// between the program's threads is built from these.
#include "platform/platform.h"
#include "platform/platform_cpu_wait.h"
#include "platform/platform_watched_child.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <new>
#include <pthread.h>
#include <unistd.h>

struct port_thread {
  pthread_t id;
};

struct port_mutex {
  pthread_mutex_t m;
};

// An auto-reset flag guarded by `m`: port_event_signal sets it, and each port_event_wait reads and
// clears it.
struct port_event {
  pthread_mutex_t m;
  pthread_cond_t cond;
  int flag;
};

namespace {

// Heap copy of the start arguments, since the caller's stack may be gone by the time the new
// thread runs.
struct start_record {
  port_thread_fn fn;
  void* arg;
};

void* thread_entry(void* p) {
  start_record rec = *static_cast<start_record*>(p);
  delete static_cast<start_record*>(p);
  // None of them draws a frame: a frame's own time is not theirs.
  const own_thread_scope own;
  rec.fn(rec.arg);
  return nullptr;
}

}  // namespace

// A stack_size of 0 keeps the default stack. Without out_handle the thread starts detached and no
// handle is allocated. Returns 1 once it has started; any failure frees what was allocated, leaves
// *out_handle untouched and returns 0.
int port_thread_start_stack(port_thread_fn fn, void* arg, port_thread** out_handle,
                            size_t stack_size) {
  if (!fn) return 0;
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return 0;
  int ok = 1;
  if (stack_size != 0 && pthread_attr_setstacksize(&attr, stack_size) != 0) ok = 0;
  if (ok && !out_handle && pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED) != 0)
    ok = 0;
  // If the allocation fails, rec is null while ok stays 1, and the failure path below is taken.
  start_record* rec = ok ? new (std::nothrow) start_record{fn, arg} : nullptr;
  port_thread* handle = nullptr;
  if (rec && out_handle) {
    handle = new (std::nothrow) port_thread{};
    if (!handle) ok = 0;
  }
  if (ok && rec) {
    pthread_t id;
    if (pthread_create(&id, &attr, thread_entry, rec) == 0) {
      if (handle) {
        handle->id = id;
        *out_handle = handle;
      }
      pthread_attr_destroy(&attr);
      return 1;
    }
  }
  delete rec;
  delete handle;
  pthread_attr_destroy(&attr);
  return 0;
}

int port_thread_start(port_thread_fn fn, void* arg, port_thread** out_handle) {
  return port_thread_start_stack(fn, arg, out_handle, 0);
}

// Waits for the thread to finish and frees the handle, which must not be used again.
void port_thread_join(port_thread* handle) {
  if (!handle) return;
  pthread_join(handle->id, nullptr);
  delete handle;
}

void port_thread_detach(port_thread* handle) {
  if (!handle) return;
  pthread_detach(handle->id);
  delete handle;
}

namespace {

// If another thread holds the stream, it is not flushed, so that exiting does not wait on that
// thread.
void flush_unless_held(FILE* f) {
  if (ftrylockfile(f) != 0) return;
  fflush_unlocked(f);
  funlockfile(f);
}

}  // namespace

void port_exit_now(int status) {
  // Nothing the program started outlives it, stopped or not.
  watched_children_end_now();
  flush_unless_held(stdout);
  flush_unless_held(stderr);
  // _exit skips atexit handlers and static destructors.
  _exit(status);
}

// A write to a closed pipe then fails with EPIPE instead of ending the process.
void port_ignore_broken_pipes() { signal(SIGPIPE, SIG_IGN); }

port_mutex* port_mutex_new() {
  auto* m = new (std::nothrow) port_mutex;
  if (!m) return nullptr;
  if (pthread_mutex_init(&m->m, nullptr) != 0) {
    delete m;
    return nullptr;
  }
  return m;
}

void port_mutex_free(port_mutex* m) {
  if (!m) return;
  pthread_mutex_destroy(&m->m);
  delete m;
}

void port_mutex_lock(port_mutex* m) {
  if (m) pthread_mutex_lock(&m->m);
}

void port_mutex_unlock(port_mutex* m) {
  if (m) pthread_mutex_unlock(&m->m);
}

// The deadlines of timed waits run on the monotonic clock, so that setting
// the wall clock neither stalls a waiting thread nor cuts its wait short.
port_event* port_event_new() {
  auto* e = new (std::nothrow) port_event;
  if (!e) return nullptr;
  e->flag = 0;
  if (pthread_mutex_init(&e->m, nullptr) != 0) {
    delete e;
    return nullptr;
  }
  pthread_condattr_t ca;
  int ok = pthread_condattr_init(&ca) == 0;
  if (ok) {
    ok = pthread_condattr_setclock(&ca, CLOCK_MONOTONIC) == 0 &&
         pthread_cond_init(&e->cond, &ca) == 0;
    pthread_condattr_destroy(&ca);
  }
  if (!ok) {
    pthread_mutex_destroy(&e->m);
    delete e;
    return nullptr;
  }
  return e;
}

void port_event_free(port_event* e) {
  if (!e) return;
  pthread_cond_destroy(&e->cond);
  pthread_mutex_destroy(&e->m);
  delete e;
}

// Only one waiter is woken. Several signals before a wait count as one, and a signal with no
// waiter stays set until the next wait.
void port_event_signal(port_event* e) {
  if (!e) return;
  pthread_mutex_lock(&e->m);
  e->flag = 1;
  pthread_cond_signal(&e->cond);
  pthread_mutex_unlock(&e->m);
}

// Carries a nanosecond overflow into seconds: now {5, 900000000} with 250 ms gives {6, 150000000}.
timespec port_deadline_after(timespec now, int ms) {
  timespec deadline = now;
  deadline.tv_sec += ms / 1000;
  deadline.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
  if (deadline.tv_nsec >= 1000000000L) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= 1000000000L;
  }
  return deadline;
}

// With ms <= 0, or with the flag already set, it returns at once. Returns 1 if the flag was set,
// clearing it.
int port_event_wait(port_event* e, int ms) {
  if (!e) return 0;
  pthread_mutex_lock(&e->m);
  if (!e->flag && ms > 0) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const timespec deadline = port_deadline_after(now, ms);
    // Spurious wake-ups go back to waiting; a timed-out wait still takes a
    // signal that arrived meanwhile.
    while (!e->flag) {
      if (pthread_cond_timedwait(&e->cond, &e->m, &deadline) == ETIMEDOUT) break;
    }
  }
  int was_set = e->flag;
  e->flag = 0;
  pthread_mutex_unlock(&e->m);
  return was_set;
}

int port_cpu_count() {
  long n = sysconf(_SC_NPROCESSORS_ONLN);
  // sysconf gives -1 on failure; at least one CPU is reported.
  return n >= 1 ? static_cast<int>(n) : 1;
}
