// How long the process's threads waited for a CPU: time a busy machine took
// from the program, which the watches over a stuck thread do not count as
// the thread's own. Read from the kernel's scheduler figures of each thread
// (/proc/self/task/TID/schedstat).
#pragma once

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
