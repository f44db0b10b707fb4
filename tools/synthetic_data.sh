#!/usr/bin/env bash
# Writes the synthetic game data into a folder, to see the program without
# the game's own data: the file "BKM" with made-up pictures, tunes and
# missions in the layout of the game's data, as the tests use it.
#   bash tools/synthetic_data.sh [DIR]
# Without DIR it goes where tools/run.sh's program looks for the game data:
# "original/" in the player's folder (tools/player_folder.sh). A "BKM"
# already there that is not the synthetic one is never written over.
# Only its writer is built, with the libraries it needs (not the program),
# in the program's build folder: the libraries are built once, for the
# writer and the program alike. A new folder is configured as tools/run.sh
# configures it; one that tools/test.sh switched the tests on in keeps
# them (the writer is there either way), so no script undoes another's
# settings.
set -euo pipefail
if [ $# -gt 1 ]; then
  echo "usage: bash tools/synthetic_data.sh [DIR]" >&2
  exit 2
fi
here=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$(bash "$here/tools/player_folder.sh")/original}
mkdir -p "$dir"
out=$(cd "$dir" && pwd)
cd "$here"
bash tools/deps.sh
build=build
if [ -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
else
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBKM_TESTS=OFF -DBKM_BENCH=OFF
fi
cmake --build "$build" --target write_synthetic_bkm ${BKM_JOBS:+-j "$BKM_JOBS"}
fresh=$(mktemp -d)
trap 'rm -rf "$fresh"' EXIT
"$build/tests/write_synthetic_bkm" "$fresh"
if [ -e "$out/BKM" ] && ! cmp -s "$fresh/BKM" "$out/BKM"; then
  echo "$out/BKM is there already and is not the synthetic data: it stays; give another folder" >&2
  exit 1
fi
mv -f "$fresh/BKM" "$out/BKM"
echo "synthetic game data written: $out/BKM"
