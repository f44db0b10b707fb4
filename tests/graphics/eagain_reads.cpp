/*
 * Wraps read and pread under the linker's --wrap names, __wrap_read and __wrap_pread, which hand
 * each call on to __real_read or __real_pread. The eagain_reads constructor sets one shared flag
 * and its destructor clears it. While the flag is set, a read on a descriptor whose status flags
 * include O_NONBLOCK fails with EAGAIN.
 */
#include "eagain_reads.h"

#include <fcntl.h>
#include <sys/types.h>

#include <atomic>
#include <cerrno>
#include <cstddef>

extern "C" ssize_t __real_read(int fd, void* buf, size_t n);
extern "C" ssize_t __real_pread(int fd, void* buf, size_t n, off_t offset);

namespace {

std::atomic<bool> armed{false};

bool answers_eagain(int fd) {
    if (!armed.load(std::memory_order_relaxed))
        return false;
    // If fcntl fails, flags is negative and the call goes on to the real read.
    const int flags = fcntl(fd, F_GETFL);
    return flags >= 0 && (flags & O_NONBLOCK) != 0;
}

}  // namespace

eagain_reads::eagain_reads() { armed = true; }
eagain_reads::~eagain_reads() { armed = false; }

extern "C" ssize_t __wrap_read(int fd, void* buf, size_t n) {
    if (answers_eagain(fd)) {
        errno = EAGAIN;
        return -1;
    }
    return __real_read(fd, buf, n);
}

extern "C" ssize_t __wrap_pread(int fd, void* buf, size_t n, off_t offset) {
    if (answers_eagain(fd)) {
        errno = EAGAIN;
        return -1;
    }
    return __real_pread(fd, buf, n, offset);
}
