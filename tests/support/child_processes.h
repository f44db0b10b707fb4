// The child processes of a process, as the kernel lists them for each of
// its threads: what a test looks at to know that a child it started was
// reaped.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

// A /proc file read whole with plain reads: empty, or cut short, when the
// process goes meanwhile. (A stream iterator throws when a read fails with
// ESRCH.)
inline std::string proc_file(const std::string& path) {
  std::string text;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char chunk[4096];
  for (ssize_t got; (got = read(fd, chunk, sizeof chunk)) > 0;) text.append(chunk, size_t(got));
  close(fd);
  return text;
}

inline std::vector<int> children_of(int pid) {
  std::vector<int> found;
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  DIR* dir = opendir(tasks.c_str());
  if (!dir) return found;
  while (dirent* e = readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    std::ifstream list(tasks + "/" + e->d_name + "/children");
    for (int child; list >> child;) found.push_back(child);
  }
  closedir(dir);
  return found;
}

// The processes this one started and has not reaped.
inline std::vector<int> own_children() { return children_of(getpid()); }

// Waits until every child this process started has been reaped (by a
// watch's thread, which reaps on its own), as long as only a hang would
// take; true once none is left.
inline bool own_children_reaped() {
  for (int i = 0; i < 6000 && !own_children().empty(); ++i) usleep(10000);
  return own_children().empty();
}
