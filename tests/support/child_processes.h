// The child processes of a process, as the kernel lists them for each of
// its threads: what a test looks at to know that a child it started was
// reaped.
#pragma once

#include <dirent.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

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
