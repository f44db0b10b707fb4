#!/usr/bin/env bash
# The player's folder of tools/run.sh (tools/player_folder.sh), with a home
# folder of the test's own: where it is; the program installed into it from
# a build folder, with what a player left in the build folder moved along
# once (links, files, set-aside tables; a move between file systems cut
# short losing nothing) and nothing the folder holds written over; a build
# folder deleted and built again losing nothing; and the installed program
# taking the folder as its user folder and its game data from original/
# there.
#   player_folder_test.sh <brakmoor> <write_synthetic_bkm>
set -uo pipefail
program=$1 writer=$2
tool=$(cd "$(dirname "$0")/../.." && pwd)/tools/player_folder.sh
work=$(mktemp -d /tmp/bkm_player_folder_XXXXXX)
source "$(dirname "$0")/program_runs.sh"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
finish() {
  local status=$?
  stop_jobs
  [ -z "${other_fs:-}" ] || rm -rf "$other_fs"
  if [ "$status" -ne 0 ]; then
    for f in "$work"/*.err; do echo "---- $f"; cat "$f"; done
  fi
  rm -rf "$work"
}
trap finish EXIT

export HOME=$work/home
unset XDG_DATA_HOME BKM_USER_DIR BKM_ORIGINAL_DIR BKM_ASSETS_DIR BKM_MUSIC_DIR
mkdir -p "$HOME"

# Where the folder is: the XDG data folder, or its default under the home
# folder when it is unset, empty or relative.
while IFS='|' read -r xdg want; do
  got=$(if [ "$xdg" = unset ]; then bash "$tool"; else XDG_DATA_HOME=$xdg bash "$tool"; fi)
  [ "$got" = "$want" ] || fail "with XDG_DATA_HOME=$xdg the folder is $got, want $want"
done << EOF
unset|$HOME/.local/share/brakmoor
|$HOME/.local/share/brakmoor
$work/xdg|$work/xdg/brakmoor
relative/data|$HOME/.local/share/brakmoor
EOF
folder=$HOME/.local/share/brakmoor
[ ! -e "$folder" ] || fail "asking where the folder is made it"

# A build folder as the build leaves it: the program, its data/ beside it,
# the empty shaders folder and the build's own files.
languages=$(dirname "$program")/data
make_build() {
  rm -rf "$work/build"
  build=$work/build/source
  mkdir -p "$build/shaders" "$build/CMakeFiles/bkm_host.dir"
  cp -p "$1" "$build/brakmoor"
  cp -R "$languages" "$build/data"
  echo "object" > "$build/CMakeFiles/bkm_host.dir/settings.cpp.o"
  echo "library" > "$build/libbkm_host.a"
}
install() { bash "$tool" install "$build" > "$work/$1.out" 2> "$work/$1.err"; }

# What an earlier run.sh left beside the program: relative path|content.
player_files=(
  "options.json|{\"version\": 3, \"stereo_pan\": true}"
  "saves/slot1.bkms|slot one"
  "saves/crash1_inputs.txt|0 F 1 1"
  "saves/.kept|hidden"
  "high_scores.bin|scores"
  "error.log|the log"
  "default.json|{}"
  "assets/mine/sprites/player.png|a sheet drawn over"
  "assets/original/index.json|{\"dump\": 1}"
  "music/songs/01 title.mp3|a song"
  "shaders/crt.glsl|a shader"
  "shader_checks.txt|verdicts"
)
make_build "$program"
for entry in "${player_files[@]}"; do
  mkdir -p "$(dirname "$build/${entry%%|*}")"
  printf '%s' "${entry#*|}" > "$build/${entry%%|*}"
done
mkdir -p "$build/original"
run_bounded "$writer" "$build/original" || fail "could not write the synthetic data"
cp "$build/original/BKM" "$work/BKM"

# The first install: the folder is named (made already, as
# tools/synthetic_data.sh may make it), the program and its data installed,
# and every file the player had moves into the folder.
mkdir -p "$folder"
install first || fail "the first install failed"
[ "$(cat "$work/first.out")" = "$folder" ] || fail "the install printed $(cat "$work/first.out"), want $folder"
grep -q "live in $folder" "$work/first.err" || fail "the new folder was not named"
cmp -s "$program" "$folder/brakmoor" && [ -x "$folder/brakmoor" ] || fail "the program was not installed"
diff -r "$languages" "$folder/data" > /dev/null || fail "data/ was not installed as built"
for entry in "${player_files[@]}"; do
  path=${entry%%|*}
  [ "$(cat "$folder/$path" 2> /dev/null)" = "${entry#*|}" ] || fail "$path was not moved into the folder"
  [ ! -e "$build/$path" ] || fail "$path was left in the build folder"
done
cmp -s "$work/BKM" "$folder/original/BKM" || fail "the game data was not moved"
for said in "$build/options.json to $folder/options.json" "$build/high_scores.bin to $folder/high_scores.bin" \
  "$build/assets/ into $folder/assets/ (2 files)" "$build/saves/ into $folder/saves/ (3 files)" \
  "$build/original/ into $folder/original/ (1 file)"; do
  grep -qF "Moved $said" "$work/first.err" || fail "the move was not said: Moved $said"
done
for own in CMakeFiles/bkm_host.dir/settings.cpp.o libbkm_host.a brakmoor data/languages; do
  [ -e "$build/$own" ] || fail "the build's $own was moved"
done
[ ! -e "$folder/CMakeFiles" ] && [ ! -e "$folder/libbkm_host.a" ] || fail "a file of the build went into the folder"
[ -d "$build/shaders" ] || fail "the build's shaders folder went"
ls -A "$folder" | grep '^\.' > /dev/null && fail "a temporary file was left in the folder: $(ls -A "$folder")"

# Moved once: a second install has nothing to move and says nothing of it.
install second || fail "the second install failed"
grep -q "Moved\|Left\|live in" "$work/second.err" && fail "the second install said: $(cat "$work/second.err")"

# The build folder deleted and another program built: the program and its
# data are replaced (a language file the build no longer has goes), and
# everything of the player's is there as it was.
snapshot() { (cd "$folder" && find . -path ./brakmoor -prune -o -path ./data -prune -o -type f -print0 |
  sort -z | xargs -0 sha1sum); }
before=$(snapshot)
printf '#!/bin/sh\necho rebuilt\n' > "$work/rebuilt"
chmod +x "$work/rebuilt"
make_build "$work/rebuilt"
echo '<language/>' > "$build/data/languages/zz.xml"
install rebuilt || fail "the install of a new build failed"
cmp -s "$work/rebuilt" "$folder/brakmoor" || fail "the new program was not installed"
[ -e "$folder/data/languages/zz.xml" ] || fail "the new build's data was not installed"
make_build "$program"
install again || fail "the install of the program built again failed"
[ ! -e "$folder/data/languages/zz.xml" ] || fail "a data file the build no longer has stayed"
[ "$(snapshot)" = "$before" ] || fail "the player's files changed with a new build: $(diff <(echo "$before") <(snapshot))"

# Files in both places: the folder's are never written over, and the
# build's other one is kept beside it, under a name that says it came from
# the build, and said once; the same file leaves the build folder; a file
# the folder lacks moves.
printf 'newer, in the build' > "$build/options.json"
touch -d '+1 hour' "$build/options.json"
mkdir -p "$build/saves"
printf 'slot one' > "$build/saves/slot1.bkms"
printf 'slot two' > "$build/saves/slot2.bkms"
printf 'hidden too' > "$build/saves/.kept2"
mkdir -p "$build/assets/mine/sprites"
printf 'another sheet' > "$build/assets/mine/sprites/player.png"
install both || fail "the install beside the player's files failed"
[ "$(cat "$folder/options.json")" = '{"version": 3, "stereo_pan": true}' ] || fail "options.json was written over"
[ "$(cat "$folder/assets/mine/sprites/player.png")" = 'a sheet drawn over' ] || fail "a pack's sheet was written over"
while IFS='|' read -r path content; do
  [ ! -e "$build/$path" ] || fail "$path, different in the folder, stayed in the build folder"
  beside=("$folder/$path".from-build-*)
  [ ${#beside[@]} = 1 ] && [ "$(cat "${beside[0]}" 2> /dev/null)" = "$content" ] ||
    fail "the build's other $path was not kept beside the folder's: ${beside[*]}"
  [ "$(grep -c "^Kept $build/$path as ${beside[0]}: $folder/$path was there already" "$work/both.err")" = 1 ] ||
    fail "keeping the build's $path beside the folder's was not said once: $(cat "$work/both.err")"
done << EOF
options.json|newer, in the build
assets/mine/sprites/player.png|another sheet
EOF
[ ! -e "$build/saves/slot1.bkms" ] || fail "a slot the folder holds the same stayed in the build"
[ -z "$(find "$folder/saves" -name '*.from-build-*')" ] || fail "a slot the folder holds the same was kept twice"
for moved in slot2.bkms .kept2; do
  [ -e "$folder/saves/$moved" ] && [ ! -e "$build/saves/$moved" ] || fail "saves/$moved, which the folder lacks, was not moved"
done
install both_again || fail "the install after keeping the build's files failed"
[ ! -s "$work/both_again.err" ] || fail "the install after keeping the build's files said: $(cat "$work/both_again.err")"

# The program installed takes the folder as its user folder and finds the
# game data in original/ there: it writes its start state and logs into
# the folder's error.log.
log_lines=$(wc -l < "$folder/error.log")
DISPLAY= BKM_BOOT_OUT=$work/boot.bkms run_bounded "$folder/brakmoor" > "$work/boot.err" 2>&1
[ $? -eq 0 ] && [ -s "$work/boot.bkms" ] || fail "the installed program did not find the data in $folder/original"
[ "$(wc -l < "$folder/error.log")" -gt "$log_lines" ] || fail "the installed program did not log into $folder"
[ ! -e "$work/build/source/error.log" ] || fail "the installed program logged into the build folder"

# Each kind of thing an older build folder may hold, in a home of its own:
# moved as it is, and nothing of it left only in the build folder.
case_home() {
  export HOME=$work/home-$1
  folder=$HOME/.local/share/brakmoor
  make_build "$work/rebuilt"
}
gone_from_build() { [ ! -e "$build/$1" ] && [ ! -L "$build/$1" ] || fail "$1 was left in the build folder"; }

# A link, pointing where it pointed (a relative one too), also where an
# older install made an empty original/ in the folder.
case_home link
mkdir -p "$work/elsewhere" "$folder/original"
cp "$work/BKM" "$work/elsewhere/BKM"
ln -s ../../elsewhere "$build/original"
install link || fail "the install of a linked original/ failed"
gone_from_build original
rm -rf "$work/build"
[ -L "$folder/original" ] && cmp -s "$work/BKM" "$folder/original/BKM" ||
  fail "the linked original/ does not reach the data without the build folder: $(ls -l "$folder")"

# A file where the folder was, and the tables set aside, with the lock.
case_home file
printf 'a file' > "$build/original"
for aside in high_scores.bin.unreadable high_scores.bin.unreadable-2 high_scores.bin.lock; do
  printf '%s' "$aside" > "$build/$aside"
done
install file || fail "the install of a file named original failed"
for name in original high_scores.bin.unreadable high_scores.bin.unreadable-2 high_scores.bin.lock; do
  [ -f "$folder/$name" ] || fail "$name did not reach the folder"
  gone_from_build "$name"
done
[ "$(cat "$folder/original")" = 'a file' ] || fail "the file named original changed on its way"

# Every name the player's guide gives beside the program (its table of
# files and folders), the program's own data/ aside, is one the move takes
# along: a file the program comes to keep is named there and moved.
case_home listed
guide=$(dirname "$tool")/../docs/playing.md
listed=$(awk '/^\| What \| Beside the program \|/ { on = 1; next } on && !/^\|/ { exit } on' "$guide" |
  cut -d'|' -f3 | grep -o '`[^`]*`' | tr -d '`' | cut -d/ -f1 | grep -vx data | sort -u)
[ -n "$listed" ] && grep -qx high_scores.bin <<< "$listed" || fail "the guide's table of files was not read: $listed"
# A name the build makes a folder of (shaders/) gets a file inside.
in_build() { if [ -d "$build/$1" ]; then echo "$1/listed"; else echo "$1"; fi; }
for name in $listed; do printf '%s' "$name" > "$build/$(in_build "$name")"; done
install listed || fail "the install of every file the guide names failed"
for name in $listed; do
  path=$name
  [ -d "$folder/$name" ] && path=$name/listed
  [ "$(cat "$folder/$path" 2> /dev/null)" = "$name" ] || fail "$name, which the guide names, did not reach the folder"
  [ ! -e "$build/$path" ] || fail "$path was left in the build folder"
done

# A move between file systems cut short: a cp that copies half of a large
# slot and waits to be killed there. The slot stays whole in the build
# folder, nothing cut is in the folder, and the next install moves it
# whole. Across a real second file system where there is one (/dev/shm), and
# with the copy forced on this one.
other_fs=
if [ -d /dev/shm ] && [ -w /dev/shm ] && [ "$(stat -c %d /dev/shm)" != "$(stat -c %d "$work")" ]; then
  other_fs=$(mktemp -d /dev/shm/bkm_player_folder_XXXXXX)
fi
mkdir -p "$work/half_cp"
cat > "$work/half_cp/cp" << 'EOF'
#!/bin/bash
src=${@: -2:1} dst=${@: -1}
[[ $src == *.bkms ]] && [ "$(stat -c %s "$src")" -gt 1048576 ] || exec /bin/cp "$@"
dd if="$src" of="$dst" bs=1M count=$(($(stat -c %s "$src") / 2097152)) conv=sparse status=none
touch "$CUT_MARK"
exec sleep 300
EOF
chmod +x "$work/half_cp/cp"
for how in forced ${other_fs:+other}; do
  case_home "cut_$how"
  if [ "$how" = other ]; then export XDG_DATA_HOME=$other_fs; else export BKM_MOVE_BY_COPY=1; fi
  folder=$(bash "$tool")
  mkdir -p "$build/saves"
  slot=$build/saves/slot3.bkms
  truncate -s 256M "$slot"
  head -c 65536 /dev/urandom | dd of="$slot" conv=notrunc status=none
  head -c 65536 /dev/urandom | dd of="$slot" bs=1M seek=255 conv=notrunc status=none
  printf 'slot one' > "$build/saves/slot1.bkms"
  sum=$(sha1sum < "$slot")
  rm -f "$work/cut"
  CUT_MARK=$work/cut PATH=$work/half_cp:$PATH setsid bash "$tool" install "$build" > "$work/cut_$how.out" 2> "$work/cut_$how.err" &
  cutting=$!
  wait_until "the move of the slot to be half done ($how)" '[ -e "$work/cut" ]' $cutting || fail "the install ended before the slot's copy ($how)"
  kill -KILL -- -"$cutting" 2> /dev/null
  wait "$cutting" 2> /dev/null
  [ "$(sha1sum < "$slot")" = "$sum" ] || fail "the slot in the build folder is not whole after the cut move ($how)"
  [ ! -e "$folder/saves/slot3.bkms" ] || fail "a cut slot is in the folder ($how)"
  [ "$(cat "$folder/saves/slot1.bkms" 2> /dev/null)" = 'slot one' ] || fail "the slot moved before the cut is not whole ($how)"
  install "cut_${how}_again" || fail "the install after the cut move failed ($how)"
  [ "$(sha1sum < "$folder/saves/slot3.bkms" 2> /dev/null)" = "$sum" ] || fail "the slot did not reach the folder whole ($how)"
  [ "$(cat "$folder/saves/slot1.bkms" 2> /dev/null)" = 'slot one' ] || fail "the small slot did not reach the folder ($how)"
  [ -z "$(find "$build/saves" -type f)" ] || fail "a slot stayed in the build folder ($how): $(ls -A "$build/saves")"
  [ -z "$(find "$folder" -name '.brakmoor-move.*')" ] || fail "a cut copy stayed in the folder ($how)"
  grep -qF "Moved $build/saves/ into $folder/saves/ (" "$work/cut_${how}_again.err" || fail "the move was not said ($how)"
  finished="The move that an earlier install cut short is finished: $folder/saves/slot3.bkms is in place (its cut copy $folder/saves/.brakmoor-move.slot3.bkms."
  grep -qF "$finished" "$work/cut_${how}_again.err" || fail "the cut move's end was not said ($how)"
  grep -qF "$finished" "$folder/error.log" || fail "the cut move's end is not in the log ($how)"
  unset XDG_DATA_HOME BKM_MOVE_BY_COPY
done
[ -z "$other_fs" ] || rm -rf "$other_fs"

# The end of a cut move goes into error.log only where that is a regular
# file: a link to a pipe takes no line, holds up nothing and stays.
case_home log_pipe
mkdir -p "$folder"
mkfifo "$work/log.pipe"
ln -s "$work/log.pipe" "$folder/error.log"
echo cut > "$folder/.brakmoor-move.options.json.abc123"
timeout 60 bash "$tool" install "$build" > "$work/log_pipe.out" 2> "$work/log_pipe.err" ||
  fail "the install with error.log a link to a pipe failed or hung"
[ -p "$work/log.pipe" ] && [ -L "$folder/error.log" ] || fail "error.log's link or its pipe was replaced"
grep -qF "The log is not kept in $folder/error.log: it is no regular file; it is left as it is" "$work/log_pipe.err" ||
  fail "the pipe in error.log's place was not said"

# Without a program built there is nothing to install.
rm -rf "$work/build"
mkdir -p "$work/build/source"
bash "$tool" install "$work/build/source" > /dev/null 2> "$work/none.err" && fail "an install without a program succeeded"
grep -q "no program built in" "$work/none.err" || fail "an install without a program did not say why"

[ $failures -eq 0 ] || exit 1
echo "player folder tests passed"
