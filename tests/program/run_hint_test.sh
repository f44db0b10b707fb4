#!/usr/bin/env bash
# tools/run.sh without the game's data says in the terminal, before the
# program starts, that tools/synthetic_data.sh writes a stand-in (once a
# BKM too short is moved away: the writer keeps a BKM it did not write); with data
# the program looks at (a "BKM" long enough, a ".st" of the Vellicor
# image's size) it says nothing. run.sh runs in a tree of the test's own
# whose installing, building and program are stand-ins.
#   run_hint_test.sh <source tree>
set -uo pipefail
tree=$1
work=$(mktemp -d /tmp/bkm_run_hint_XXXXXX)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

mkdir -p "$work/tree/tools" "$work/bin" "$work/player/original" "$work/other"
cp "$tree/tools/run.sh" "$work/tree/tools/"
echo 'exit 0' > "$work/tree/tools/deps.sh"
echo "echo \"$work/player\"" > "$work/tree/tools/player_folder.sh"
printf '#!/bin/sh\nexit 0\n' > "$work/bin/cmake"
printf '#!/bin/sh\necho "the program started: $*"\n' > "$work/player/brakmoor"
chmod +x "$work/bin/cmake" "$work/player/brakmoor"

# name | what the original folder holds (a file and its size, or nothing) | BKM_ORIGINAL_DIR | hint
cases=(
  "an empty folder||| hint"
  "a BKM long enough|BKM:392828|| none"
  "a BKM too short for the game|BKM:392827|| hint, the BKM moved first"
  "a Vellicor-sized image|game.ST:829440|| none"
  "an image of another size|game.st:829439|| hint"
  "an empty folder of BKM_ORIGINAL_DIR||$work/other| hint"
  "a BKM in BKM_ORIGINAL_DIR|BKM:392828|$work/other| none"
)
for entry in "${cases[@]}"; do
  IFS='|' read -r what file dir want <<< "$entry"
  rm -rf "$work/player/original" "$work/other"
  mkdir -p "$work/player/original" "$work/other"
  folder=${dir:-$work/player/original}
  [ -n "$file" ] && head -c "${file#*:}" /dev/zero > "$folder/${file%%:*}"
  out=$(PATH="$work/bin:$PATH" BKM_ORIGINAL_DIR="$dir" bash "$work/tree/tools/run.sh" --fix 2>&1)
  status=$?
  [ "$status" = 0 ] || fail "$what: status $status: $out"
  [ "$(echo "$out" | tail -n 1)" = "the program started: --fix" ] || fail "$what: the program was not started last: $out"
  if [ "$want" != " none" ]; then
    writer="bash tools/synthetic_data.sh${dir:+ $dir}"
    first=""
    [ "$want" = " hint, the BKM moved first" ] && first="move the BKM there out of the folder, then "
    [ "$(echo "$out" | head -n 2)" = "No game data in $folder: put the game's file BKM or its Vellicor .st disk image there.
To try the program without the game, $first\`$writer\` writes a synthetic stand-in there." ] ||
      fail "$what: no hint, or not this one: $out"
  else
    [ "$out" = "the program started: --fix" ] || fail "$what: said more than the program: $out"
  fi
done

[ $failures -eq 0 ] || exit 1
echo "run hint tests passed"
