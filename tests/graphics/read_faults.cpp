/*
 * Makes reads of regular files misbehave on purpose while a read_faults object is alive. The
 * wrapped read and pread both ask judge for a verdict: either call the real function, perhaps for
 * fewer bytes, or return a fixed answer with errno set. Calls on other descriptors, or while
 * nothing is armed, pass through unchanged. The constructor overwrites the shared file-scope state
 * and sets armed; the destructor clears armed, which ends a later object's faults too.
 */
#include "read_faults.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

// With the linker's --wrap option these names reach the system's own read and pread.
extern "C" ssize_t __real_read(int fd, void* buf, size_t n);
extern "C" ssize_t __real_pread(int fd, void* buf, size_t n, off_t offset);

namespace {

std::atomic<bool> armed{false};
read_fault current = read_fault::eagain_when_nonblocking;
size_t end_at = 0;
// Flipped on each interrupted-mode read, so the first read goes through and the second fails.
bool interrupt_next = false;
// A reader that keeps asking after the answers above is stuck; it would
// hold the program for ever.
std::atomic<long> calls{0};
constexpr long most_calls = 1000000;

bool regular(int fd) {
    struct stat st;
    return fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

// What a read of n bytes at offset gets: at most `bytes` of the file's
// bytes, or else the answer.
struct verdict {
    bool to_file;
    size_t bytes;
    ssize_t answer;
};

verdict judge(int fd, size_t n, off_t offset) {
    const verdict read_it{true, n, 0};
    if (!armed.load(std::memory_order_relaxed) || !regular(fd))
        return read_it;
    // fetch_add returns the count before this call, so the process aborts on the armed call after
    // most_calls + 1.
    if (calls.fetch_add(1) > most_calls) {
        std::fputs("read_faults: the reader keeps reading after the file said no\n", stderr);
        std::abort();
    }
    switch (current) {
    case read_fault::eagain_when_nonblocking: {
        const int flags = fcntl(fd, F_GETFL);
        // If fcntl fails, the read passes through rather than faking EAGAIN.
        if (flags < 0 || (flags & O_NONBLOCK) == 0)
            return read_it;
        errno = EAGAIN;
        return {false, 0, -1};
    }
    case read_fault::io_error:
        errno = EIO;
        return {false, 0, -1};
    case read_fault::ends_early:
        // With end_at 100, a read at offset 90 for 64 bytes gets 10, and a read at offset 100 gets
        // 0, which is end of file.
        if (offset < 0 || size_t(offset) >= end_at)
            return {false, 0, 0};
        return {true, std::min(n, end_at - size_t(offset)), 0};
    case read_fault::one_byte_each:
        return {true, std::min(n, size_t{1}), 0};
    case read_fault::interrupted:
        interrupt_next = !interrupt_next;
        if (!interrupt_next) {
            errno = EINTR;
            return {false, 0, -1};
        }
        if (end_at == 0)
            return read_it;
        if (offset < 0 || size_t(offset) >= end_at)
            return {false, 0, 0};
        return {true, std::min(n, end_at - size_t(offset)), 0};
    }
    return read_it;
}

}  // namespace

read_faults::read_faults(read_fault fault, size_t ends_at) {
    current = fault;
    end_at = ends_at;
    interrupt_next = false;
    calls = 0;
    armed = true;
}

read_faults::~read_faults() { armed = false; }

extern "C" ssize_t __wrap_pread(int fd, void* buf, size_t n, off_t offset) {
    const verdict v = judge(fd, n, offset);
    return v.to_file ? __real_pread(fd, buf, v.bytes, offset) : v.answer;
}

extern "C" ssize_t __wrap_read(int fd, void* buf, size_t n) {
    // read takes no offset, so the descriptor's current position is judged; if lseek fails, the -1
    // offset counts as end of file in the ending modes.
    const verdict v = judge(fd, n, lseek(fd, 0, SEEK_CUR));
    return v.to_file ? __real_read(fd, buf, v.bytes) : v.answer;
}
