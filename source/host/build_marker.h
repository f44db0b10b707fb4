// The marker that stands while the graphics driver builds an external
// shader ("shader_building.txt", held locked by the program building it):
// the file's name on its first line, as older versions wrote it alone;
// then the file's hash and the driver, and whether the program had been
// asked to end (a signal, the window closed, its time limit) when it ended
// inside the build.
// Read as hostile: a second line not of exactly this form leaves the name
// alone, as an older version's marker.
#pragma once

#include "host/shader_checks.h"

#include <string>
#include <string_view>

inline constexpr size_t BUILD_MARKER_MAX = 2048;

struct shader_build_marker {
  std::string name;
  std::string hash;  // "" not known (an older version's marker)
  shader_driver driver;
  std::string asked;  // "SIGTERM", "SIGINT", "BKM_SECONDS", "window closed", "display lost"; "" none
};

std::string build_marker_format(const shader_build_marker& b);
// False for a marker with no name.
bool build_marker_parse(std::string_view text, shader_build_marker* b);
