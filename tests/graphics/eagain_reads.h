// A stand-in for a network or FUSE file system that answers a read on a
// descriptor opened without waiting (O_NONBLOCK) with EAGAIN. The graphics
// test program is linked with read and pread wrapped (tests/CMakeLists.txt);
// while a test holds eagain_reads, those reads fail so.
#pragma once

struct eagain_reads {
    eagain_reads();
    ~eagain_reads();
    eagain_reads(const eagain_reads&) = delete;
    eagain_reads& operator=(const eagain_reads&) = delete;
};
