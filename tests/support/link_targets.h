// What a link in the user folder may lead to, for the tests of the files
// the program writes: a device, a folder, a pipe, a regular file, or
// nothing yet; and what stands there, to tell that a write left it alone.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.h"

enum class link_target { device, folder, pipe, regular, none };

inline const char* link_target_name(link_target t) {
  switch (t) {
    case link_target::device: return "a device";
    case link_target::folder: return "a folder";
    case link_target::pipe: return "a pipe";
    case link_target::regular: return "a regular file";
    case link_target::none: return "nothing";
  }
  return "?";
}

inline bool link_target_special(link_target t) {
  return t == link_target::device || t == link_target::folder || t == link_target::pipe;
}

// Makes the target at path (content "old" for a regular file) and returns
// the path a link to it names. A device is a null device made there when
// the test may make devices (run as root, where a faulty write would
// replace the system's own); otherwise the system's /dev/null, which the
// test cannot replace. Empty when none can be had.
inline std::string make_link_target(link_target t, const std::string& path) {
  switch (t) {
    case link_target::device:
      if (mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0) return path;
      return geteuid() == 0 ? std::string() : "/dev/null";
    case link_target::folder: return mkdir(path.c_str(), 0755) == 0 ? path : std::string();
    case link_target::pipe: return mkfifo(path.c_str(), 0666) == 0 ? path : std::string();
    case link_target::regular: spit(path, "old"); return path;
    case link_target::none: return path;
  }
  return {};
}

// What stands at a path, to compare before and after a write.
struct path_state {
  bool there = false;
  mode_t type = 0;
  dev_t dev = 0, rdev = 0;
  ino_t ino = 0;
  std::vector<std::string> inside;  // a folder's names, sorted
  bool operator==(const path_state&) const = default;
};

inline path_state state_at(const std::string& path) {
  path_state s;
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return s;
  s = {true, st.st_mode & S_IFMT, st.st_dev, st.st_rdev, st.st_ino, {}};
  if (S_ISDIR(st.st_mode))
    for (const auto& e : std::filesystem::directory_iterator(path)) s.inside.push_back(e.path().filename());
  std::sort(s.inside.begin(), s.inside.end());
  return s;
}

// The bytes waiting in a pipe, read by a reader opened before the write
// (so that a faulty writer neither blocks nor loses them).
inline std::string waiting_in(int reader) {
  std::string got;
  char buf[256];
  for (ssize_t n; (n = read(reader, buf, sizeof buf)) > 0;) got.append(buf, size_t(n));
  return got;
}
