// Counts the pixels of a PNG screenshot within a tolerance of a colour, so
// that the end-to-end scripts can check a picture against the colours the
// program must draw: shot_count <file.png> <RRGGBB> <tolerance>
// With a box of the game's 320 x 200 picture (which fills the shot) it
// prints that box instead, one text line per picture line, "." where the
// centre of a picture pixel is near the colour and "#" where it is not, so
// that a script can compare one part of two shots:
//   shot_count <file.png> <RRGGBB> <tolerance> <x> <y> <width> <height>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "graphics/png_codec.h"

int main(int argc, char** argv) {
  if (argc != 4 && argc != 8) {
    std::fprintf(stderr, "usage: shot_count <file.png> <RRGGBB> <tolerance> [<x> <y> <width> <height>]\n");
    return 2;
  }
  int w = 0, h = 0;
  uint8_t* pixels = png_read_rgba(argv[1], &w, &h);
  if (!pixels) {
    std::fprintf(stderr, "shot_count: cannot read %s\n", argv[1]);
    return 2;
  }
  const long rgb = std::strtol(argv[2], nullptr, 16);
  const int want[3] = {int(rgb >> 16) & 255, int(rgb >> 8) & 255, int(rgb) & 255};
  const int tolerance = std::atoi(argv[3]);
  auto near = [&](long i) {
    bool is_near = true;
    for (int c = 0; c < 3; ++c) is_near &= std::abs(pixels[i * 4 + c] - want[c]) <= tolerance;
    return is_near;
  };
  if (argc == 8) {
    const int bx = std::atoi(argv[4]), by = std::atoi(argv[5]), bw = std::atoi(argv[6]), bh = std::atoi(argv[7]);
    if (bx < 0 || by < 0 || bw <= 0 || bh <= 0 || bx + bw > 320 || by + bh > 200) {
      std::fprintf(stderr, "shot_count: the box is not inside the 320 x 200 picture\n");
      std::free(pixels);
      return 2;
    }
    for (int y = by; y < by + bh; ++y) {
      std::string line;
      for (int x = bx; x < bx + bw; ++x) {
        const long sx = (2L * x + 1) * w / 640, sy = (2L * y + 1) * h / 400;
        line += near(sy * w + sx) ? '.' : '#';
      }
      std::printf("%s\n", line.c_str());
    }
    std::free(pixels);
    return 0;
  }
  long count = 0;
  for (long i = 0; i < long(w) * h; ++i) count += near(i);
  std::free(pixels);
  std::printf("%ld\n", count);
  return 0;
}
