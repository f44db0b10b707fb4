// Writes the synthetic game-data file "BKM" into a folder, for end-to-end
// runs of the program without the game's data (with the disk road, so the
// game runs through its title and world map to a mission's load); with
// "image", the same data as the ".st" disk image "brakmoor.st" instead,
// which carries no high-score sector:
//   write_synthetic_bkm <folder> [image]
//   (tools/synthetic_data.sh builds and runs it)
#include <cstdio>
#include <cstring>
#include <string>

#include "support/synthetic/synthetic_disk.h"

namespace {

std::string write_image(const std::string& folder) {
  synth_game_data g = synth_standard();
  if (!synth_place_disk_road(g)) return g.error;
  const std::vector<u8> image = synth_image(g);
  if (image.empty()) return g.error;
  if (!synth_write(folder + "/brakmoor.st", image)) return "could not write " + folder + "/brakmoor.st";
  return "";
}

} // namespace

int main(int argc, char** argv) {
  const bool image = argc == 3 && std::strcmp(argv[2], "image") == 0;
  if (argc != 2 && !image) {
    std::fprintf(stderr, "usage: %s <folder> [image]\n", argv[0]);
    return 2;
  }
  const std::string error = image ? write_image(argv[1]) : synth_write_standard_bkm(argv[1]);
  if (!error.empty()) {
    std::fprintf(stderr, "the synthetic data could not be written: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
