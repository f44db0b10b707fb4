#!/usr/bin/env bash
# Installs the dependencies, builds the program, installs it into the
# player's folder (tools/player_folder.sh) and runs it from there. The
# program's user folder is its own folder, so the game data ("BKM" or a
# ".st" image, in "original/"), packs, shaders, options, saves and high
# scores live in the player's folder, not in build/: rebuilding or deleting
# build/ loses nothing. What an earlier version left in build/source is
# moved there once.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/deps.sh
# The configuration tools/test.sh and CI test (-O2), so the program run is
# the program tested: GCC 12 at -O3 has miscompiled code of ours.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBKM_TESTS=OFF -DBKM_BENCH=OFF
# BKM_JOBS: the build's compiler jobs (tools/test.sh).
cmake --build build ${BKM_JOBS:+-j "$BKM_JOBS"}
folder=$(bash tools/player_folder.sh install build/source)
# Without the game's data the terminal says, before the program starts,
# how to try it on a stand-in. What counts is what the program looks at
# before it reads a file: a "BKM" long enough for the game's program, or a
# ".st" of the Vellicor image's size.
data=${BKM_ORIGINAL_DIR:-$folder/original}
game_data_in() {
  local image
  [ -f "$1/BKM" ] && [ "$(stat -L -c %s "$1/BKM")" -ge 392828 ] && return 0
  for image in "$1"/*.[sS][tT]; do
    [ -f "$image" ] && [ "$(stat -L -c %s "$image")" = 829440 ] && return 0
  done
  return 1
}
if ! game_data_in "$data"; then
  writer="bash tools/synthetic_data.sh"
  [ -n "${BKM_ORIGINAL_DIR:-}" ] && writer+=" $(printf '%q' "$BKM_ORIGINAL_DIR")"
  echo "No game data in $data: put the game's file BKM or its Vellicor .st disk image there." >&2
  # The writer leaves a BKM it did not write where it is.
  first=""
  [ -e "$data/BKM" ] && first="move the BKM there out of the folder, then "
  echo "To try the program without the game, $first\`$writer\` writes a synthetic stand-in there." >&2
fi
exec "$folder/brakmoor" "$@"
