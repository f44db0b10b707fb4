// test_host is linked so that every fsync of the program's code goes
// through a stand-in (platform_files_test.cpp), which calls this hook
// first when one is set: a test sees what stands on the disk at each sync,
// or makes a sync fail. A result other than 0 is the error the sync fails
// with, and the sync is not made.
#pragma once

#include <functional>

extern std::function<int(int fd)> fsync_hook;
