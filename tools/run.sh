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
cmake --build build
folder=$(bash tools/player_folder.sh install build/source)
exec "$folder/brakmoor" "$@"
