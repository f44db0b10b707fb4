// The size rule: a picture too large for a file's frames, foretold from
// what its frames cost where they were drawn, before it draws there.
#include "host/window/video_check.h"

bool video_too_heavy_at(double expected, double bound, shader_size checked, shader_size picture) {
  // Nothing tells what its frames cost: only a picture no larger than its
  // check's is known to be drawn as the check drew it. A larger one waits
  // for a frame at a smaller size (or the check's figure) to foretell it,
  // as a frame drawn there would be the first evidence, and could freeze.
  if (expected < 0) return checked.known() && picture.pixels() > checked.pixels();
  // The figure is the own time of a frame at that size, about in
  // proportion to its pixels: a frame of half the bound already stops the
  // game for seconds, and a frame's cost can stray that far from the
  // figure.
  return 2 * expected >= bound;
}
