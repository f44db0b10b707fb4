// The mark of a long frame drawn with an external shader: a small file of
// the user folder ("shader_drawing.txt") that stands while a frame drawn
// with the file has been drawn for a few seconds and not ended, held
// locked by the program drawing it. It names the file, its hash, the
// driver, the picture's size, the frame's times so far, what a frame of
// the file was expected to take there, and whether the program had been
// asked to end; a start that finds it unheld knows the last run ended
// inside that frame, however it ended, and judges by what the frame had.
// The file is read as hostile: anything but a line of exactly the form
// written here (or by the version before) is no mark.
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
  // Of the bound, what was given for the driver's build (a file's first
  // frame); 0 for any other frame.
  double build = 0;
  // The own time a frame of the file was expected to take at that size,
  // its costliest (shader_cost_costliest); negative when not known (and in a mark of the
  // version before).
  double expected = -1;
  // What asked the program to end while the frame was drawn ("SIGTERM",
  // "SIGINT", "BKM_SECONDS", "window closed", "display lost"); empty when
  // nothing did (killed, crashed, the power gone, or a mark of the version
  // before).
  std::string asked;
};

std::string drawing_mark_format(const drawing_mark& m);
bool drawing_mark_parse(std::string_view text, drawing_mark* m);

// What a start makes of a mark its last run left. Evidence decides, however
// the run ended (asked, killed, crashed): a frame far beyond what the
// file's frames take froze, whether the player quit in it or not; an end
// inside an ordinary frame says nothing against the file, however crowded
// the machine was and whatever was kept against the file before.
enum class drawing_mark_verdict {
  none,      // no evidence against the file: it is used
  beyond,    // beyond its usual, short of seconds of work: tried once more
  twice,     // beyond again after a crowded machine's verdict, no good start between: a freeze
  overlong,  // seconds of work a frame of the file never does: a freeze
  freeze,    // the frame had its full own time: it froze
};
// "A few times" a frame's expected time: a frame within it was an
// ordinary one of the file, however long.
inline constexpr double drawing_mark_usual_times = 3;
// Beyond that, own time that no crowded machine explains: a frame so long
// froze at once.
inline constexpr double drawing_mark_overlong_seconds = 2;
// Beyond it and this, a crowded machine may still have hidden a freeze in
// a frame given little own time: the second such frame froze.
inline constexpr double drawing_mark_beyond_seconds = 0.5;
// A frame that had less than this share of its time by the clock as its
// own was drawn on a crowded machine (said in the verdict's words only).
inline constexpr double drawing_mark_crowded_share = 0.5;
// Whether a frame of `own` seconds of its own time was one of the file's
// ordinary frames: within a few times the expected, with what a first
// frame was given for its build. False when nothing is expected.
bool drawing_mark_usual(double own, double expected, double build);
// The judgement, in this order: the full own time froze; known what a
// frame of the file takes, own time beyond a few times it froze when over
// 2 s, and over 0.5 s is `beyond` (`twice` when `crowded_before`: the
// file's kept verdict is a crowded machine's, no good start since); not
// known, own time over half the bound froze; anything else none.
drawing_mark_verdict drawing_mark_judge(const drawing_mark& m, bool crowded_before);
