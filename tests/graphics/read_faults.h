// Stand-ins for file systems whose reads answer otherwise than a local
// disk's. The graphics test program is linked with read and pread wrapped
// (tests/CMakeLists.txt); while a test holds a read_faults, reads of
// regular files answer as its fault says.
#pragma once

#include <cstddef>

enum class read_fault {
    // A network or FUSE file system: a read on a descriptor opened without
    // waiting (O_NONBLOCK) answers EAGAIN.
    eagain_when_nonblocking,
    // A damaged disk: every read fails with EIO.
    io_error,
    // A file cut short while it is read: nothing past ends_at is there,
    // although the file's size says otherwise.
    ends_early,
    // A file system that answers every read with one byte, as a read may:
    // short reads are no end of the file.
    one_byte_each,
    // Signals that come during reads: every other read fails with EINTR
    // before it reads anything. With ends_at, the file also ends there (and
    // errno still says EINTR when a read finds the end).
    interrupted,
};

struct read_faults {
    explicit read_faults(read_fault fault, size_t ends_at = 0);
    ~read_faults();
    read_faults(const read_faults&) = delete;
    read_faults& operator=(const read_faults&) = delete;
};
