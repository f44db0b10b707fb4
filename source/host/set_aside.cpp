#include "host/set_aside.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

namespace {

constexpr int set_aside_names = 99;

} // namespace

std::string set_aside_unreadable(const std::string& path, std::string* why) {
  for (int n = 1; n <= set_aside_names; ++n) {
    const std::string kept = path + ".unreadable" + (n > 1 ? "-" + std::to_string(n) : "");
    struct stat st;
    if (lstat(kept.c_str(), &st) == 0) continue;
    if (rename(path.c_str(), kept.c_str()) == 0) return kept;
    *why = std::strerror(errno);
    return {};
  }
  *why = "every name up to " + path + ".unreadable-" + std::to_string(set_aside_names) + " is taken";
  return {};
}
