// The mark of a long frame drawn with an external shader: a small file of
// the user folder ("shader_drawing.txt") that stands while a frame drawn
// with the file has been drawn for a few seconds and not ended. It names
// the file, its hash, the driver, the picture's size and the frame's times
// so far; a start that finds it knows the last run ended inside that
// frame, however it ended. The file is read as hostile: anything but a
// line of exactly the form written here is no mark.
#pragma once

#include "host/shader_checks.h"

#include <string>
#include <string_view>

inline constexpr const char* drawing_mark_name = "shader_drawing.txt";

struct drawing_mark {
  std::string name;  // the file's name in the menu
  std::string hash;
  shader_driver driver;
  shader_size size;  // of the picture the frame drew
  double own = 0;    // the frame's own time so far, in seconds
  double clock = 0;  // its time by the clock, less a process stopped
  double bound = 0;  // the own time at which a frame froze, for that run
};

std::string drawing_mark_format(const drawing_mark& m);
bool drawing_mark_parse(std::string_view text, drawing_mark* m);
