// How long the process's threads waited for a CPU: time a busy machine took
// from the program, which the watches over a stuck thread do not count as
// the thread's own. Read from the kernel's scheduler figures of each thread
// (/proc/self/task/TID/schedstat).
#pragma once

#include <string>
#include <utility>
#include <vector>

// Seconds the thread `tid` of this process has waited for a CPU in all,
// as the kernel counts them; negative where the kernel does not tell.
double thread_cpu_wait_s(int tid);

// Each thread of the process with its total wait, as `cpu_wait` reads it;
// threads it cannot read are left out.
using thread_waits = std::vector<std::pair<int, double>>;
thread_waits read_thread_waits(double (*cpu_wait)(int tid));

// The most any one thread waited for a CPU between two readings: the
// thread that does the work may be held up while another waits for it. A
// thread started in between counts from 0.
double most_waited(const thread_waits& then, const thread_waits& now);

// A thread's time on a CPU and its time ready to run but waiting for one,
// in seconds, both totals since it started.
struct thread_sched {
  double ran = 0, waited = 0;
};
// The thread's figures; false where the kernel does not tell.
bool thread_sched_read(int tid, thread_sched* out);
// Each thread of the process with its figures, as `read` reads them.
using thread_scheds = std::vector<std::pair<int, thread_sched>>;
thread_scheds read_thread_scheds(bool (*read)(int tid, thread_sched* out));
// What all the threads ran and waited between two readings, summed. A
// thread started in between counts from 0; one that ended is left out.
thread_sched sched_growth(const thread_scheds& then, const thread_scheds& now);

// What all the threads of the process `pid` ran and waited, summed; none
// for a process gone.
thread_sched process_sched(int pid);

// The part of a time of `seconds` that was a process's own, from what its
// threads ran and waited for a CPU in it (`grown`): what they ran against
// what they could have run had the machine been theirs alone, all they
// were ready to run (ran and waited) but no more than `cores` for the
// time. 1 where they neither ran nor waited (a GPU drawing, a hang).
double own_share(const thread_sched& grown, double cores, double seconds);
// The part of the time since a watch's last look that was the watched
// process's own: none where it is ready to run (`ready`) and has been given
// no CPU since that look (`at_look`), as the kernel tells a wait only once
// the thread runs again and the figures still hold its last run; else its
// share (own_share) of the `seconds` since its last progress, what it ran
// and waited since `at_progress`.
double own_share_since_look(const thread_sched& now, const thread_sched& at_progress, const thread_sched& at_look,
                            bool ready, double cores, double seconds);
// The program's own threads, but the one that draws: each notes itself as
// it starts and forgets itself as it ends (port_thread_start's threads and
// the watches' do).
void thread_note_own();
void thread_forget_own();
bool thread_is_own(int tid);
// Notes the calling thread for its scope.
struct own_thread_scope {
  own_thread_scope() { thread_note_own(); }
  ~own_thread_scope() { thread_forget_own(); }
  own_thread_scope(const own_thread_scope&) = delete;
  own_thread_scope& operator=(const own_thread_scope&) = delete;
};
// The graphics driver's threads, whose time is a frame's: those that
// appeared while the window and its context were made (a driver starts its
// workers with them) and are none of the program's own, noted by number;
// and those a driver names as its own (Mesa's "llvmpipe-N"), whenever they
// start. A thread started by anyone else (a sound server's client) is not
// the drawing's.
std::vector<int> process_thread_ids();
void thread_note_driver_since(const std::vector<int>& before);
bool thread_is_driver(int tid);
bool thread_named_by_driver(const char* name);
// Whether the thread `tid`, named `name`, works for a frame drawn on the
// thread `drawing`: that one, and the driver's (noted `driver`, or so
// named).
bool thread_draws_frame(int tid, int drawing, bool driver, const char* name);
// The figures of the threads that work for a frame drawn on `drawing`
// (thread_draws_frame, with each thread's name read from /proc), as
// read_thread_scheds gives them for the whole process.
thread_scheds frame_thread_scheds(const thread_scheds& all, int drawing);

// A watch that counts own time ends what it watches at this many times its
// bound by the clock, whatever the machine's load: a crowded machine may
// draw the work out a few times over, not without end.
inline constexpr double own_time_cap_times = 4;

// How many CPUs the process may use at once: the CPUs it may run on, less
// what a CPU quota of its control group (cgroup v2 "cpu.max", the
// tightest of its own and its parents') allows. At least a small part of
// one.
double usable_cores();
// The same from the figures: cpus allowed (0: unknown, taken as 1) and
// the "cpu.max" lines of the group and its parents.
double usable_cores_of(int cpus, const std::vector<std::string>& quotas);

// What share of a CPU one thread of the process gets just now: the calling
// thread keeps a CPU busy for `seconds` of the clock and counts the CPU
// time it was given, against what one thread could have had (a whole CPU,
// or the part of one a quota allows). 0 to 1; how crowded the machine is
// for this program, now, where a load average would still remember the
// last minute.
double cpu_share_now(double seconds);
// The same from the figures: CPU time given in `seconds`, and the CPUs
// usable.
double cpu_share_of(double ran, double seconds, double cores);
