#!/usr/bin/env bash
# Scripted runs of the real program under BKM_TEST, one script per call:
#   scripts_test.sh <script> <brakmoor> <write_synthetic_bkm> <shot_count> <state_probe>
# A script passes only on evidence from outside the process: the exit
# status, error.log, the files it leaves, and screenshots whose colours are
# the ones the program must draw (counted by shot_count), never pictures
# saved from an earlier run. Needs an X display with OpenGL, as the window
# tests do.
set -uo pipefail
script=$1 program=$2 writer=$3 count=$4 probe=$5
work=$(mktemp -d /tmp/bkm_script_XXXXXX)
source "$(dirname "$0")/program_runs.sh"
failures=0
fail() { echo "FAIL ($script): $*"; failures=$((failures + 1)); }
log=$work/user/error.log

# However the script ends (a failed check, a wait given up at the
# script's deadline, or the shell stopped by a mistake of its own), what it
# started ends, and a failure shows what the program said.
finish() {
  local status=$?
  stop_jobs
  if [ "$status" -ne 0 ]; then
    echo "---- output"; cat "$work/out.txt" 2> /dev/null
    echo "---- error.log"; cat "$log" 2> /dev/null
    [ -s "$work/xvfb.txt" ] && { echo "---- Xvfb"; cat "$work/xvfb.txt"; }
  fi
  rm -rf "$work"
}
trap finish EXIT

mkdir -p "$work/data" "$work/user" "$work/nodata" "$work/shots"
"$writer" "$work/data" > /dev/null || { echo "could not write the synthetic data"; exit 1; }
export BKM_USER_DIR=$work/user LIBGL_ALWAYS_SOFTWARE=1 BKM_NODUMP=1 BKM_FRAMES_FROM_FILE=1

# The scripts wait for what the game reaches, never for the clock
# (program_runs.sh): a run that never gets there ends when the script's
# time runs out (BKM_SECONDS, unless the run gives its own), and the
# script says what it was waiting for.

# Runs the program with the given environment until it ends by itself; the
# status is left in $status.
run() { run_until false "$@"; }

# The same, but the program is asked to quit as soon as the condition holds.
run_until() {
  local condition=$1
  shift
  until_then "$condition" env BKM_SECONDS="$(run_limit)" "$@" "$program" > "$work/out.txt" 2>&1
}

# The temporary files ("*.tmp", of any writer) left in a folder, one a line.
temp_files_in() { find "$1" -maxdepth 1 -name '*.tmp' -printf '%f\n' 2> /dev/null; }

# The newest of the shots taken every half second into a folder.
last_shot() { ls "$1"/s*.png 2> /dev/null | sort | tail -n 1; }

# Pixels of a shot within tolerance of a colour.
pixels() { "$count" "$1" "$2" "${3:-2}"; }

# At least min pixels of the colour in the shot.
expect_colour() {
  local shot=$1 what=$2 colour=$3 min=$4 tolerance=${5:-2}
  local n
  n=$(pixels "$shot" "$colour" "$tolerance") || { fail "cannot read $shot"; return; }
  [ "$n" -ge "$min" ] || fail "$(basename "$shot"): $what ($colour) on $n pixels, want at least $min"
}
# A colour that is not drawn: only the odd anti-aliased text pixel may
# come near it.
expect_no_colour() {
  local shot=$1 what=$2 colour=$3
  local n
  n=$(pixels "$shot" "$colour" 1) || { fail "cannot read $shot"; return; }
  [ "$n" -le 40 ] || fail "$(basename "$shot"): $what ($colour) on $n pixels, want none"
}

# The panel colour 0x0A0C18 at alpha 238 over a black frame.
panel=$(printf '%02X%02X%02X' $(( (0x0A * 238 + 127) / 255 )) $(( (0x0C * 238 + 127) / 255 )) $(( (0x18 * 238 + 127) / 255 )))
gold_title=FFD75A
status_line=FFE15A

# A menu status line shows for 5 s from the answer it tells of. A shot of
# it is judged on it when the script asked for the shot well within that
# (the program logs how long after the answer); on a loaded machine a
# frame may come so late that the line has rightly gone.
shot_in_status_time() {
  local after
  after=$(sed -n "s/^menu script: shot $1 asked \([0-9.]*\) s after the last answer$/\1/p" "$log")
  [ -n "$after" ] || { fail "no time logged for the shot $1"; return 1; }
  [ "$(echo "$after < 4.5" | bc)" = 1 ] && return 0
  echo "$1 was asked $after s after the answer: its status line is not judged"
  return 1
}

# The end watch's reason for an end it made: the main thread silent for
# its 5 s, or the end not reached within 5 s of the clock (a main thread a
# crowded machine lets run only now and then).
end_watch_reason() {
  echo "^The program was asked to end \\(${1:-[A-Z_]+}\\) and (its main thread has not come back for 5 s \\(stuck, perhaps inside the graphics driver\\)|has not ended within 5 s \\(its main thread kept from its end, perhaps by a crowded machine\\)): it ends now, without its usual clean-up\$"
}

# A run drawing with a heavy shader, ended by the script: on a crowded
# machine the end may come inside a frame that the machine draws out past
# the 5 s the end waits, and the program then ends without it (status 1,
# the reason logged, the options kept aside saved). Either end is right.
ended_while_drawing_heavy() {
  [ "$status" = 0 ] && return 0
  [ "$status" = 1 ] && grep -qE "$(end_watch_reason)" "$log"
}

# A check that a crowded machine keeps from its GL context longer than
# its watch allows says nothing of the file: it is not used at that start,
# and the next start checks it again. A run whose check ended so is made
# again (run_until's arguments), with no shots, log or build marker of the
# one before, nor what the script's $afresh clears; the fifth such end in a
# row is a failure.
before_context="not used at this start: its check ended before its GL context was ready"
afresh=:
until_checked() {
  local what=$1 condition=$2 start
  shift 2
  for start in 1 2 3 4 5; do
    : > "$log"
    rm -rf "$work/shots" "$work/user/shader_building.txt"
    mkdir -p "$work/shots"
    $afresh
    run_until "$condition"' || grep -q "$before_context" "$log"' "$@"
    grep -q "$before_context" "$log" || return 0
    echo "$what: $(grep -o "$before_context.*" "$log" | head -n 1); started again"
  done
  fail "$what: the check ended before its GL context was ready at five starts in a row"
}

# What a start after a crowded machine's verdict on a file says when the
# machine is still crowded (a thread of the program given less than a
# third of a CPU): the file waits for a quieter start. The scripts that
# follow the trial itself lower that share (BKM_SHADER_TRIAL_SHARE), as
# other suites beside this one may crowd the machine for good.
busy_start="the machine is still crowded \\(a thread of the program got [0-9]+% of a CPU\\): not used at this start"
tried_anyway="BKM_SHADER_TRIAL_SHARE=0.001"

# The watch's own end of a frame at the clock's bound, short of the bound
# of its own time (a machine that kept it from running), of the file NAME
# at PATH: no verdict, its mark left for the next start to judge.
capped_end() {
  echo "External shader $1 \\($2\\): a frame drawn with it has not ended in [0-9]+\\.[0-9] s, with [0-9]+\\.[0-9] s of its own time \\(a crowded machine\\): that end is no verdict on it, and the next start judges the frame by its own time, from its mark; the program ends now, with its options saved"
}
# A freeze kept by the start that judged such a mark (or any mark of a
# frame far beyond what the file's frames take).
overlong="a frame drawn with it had not ended after [0-9]+\\.[0-9] s of its own time(, over 3 times what its frames take)?"

# Through the title to the world map: fire pressed for half a second every
# two seconds (the title takes fire only after a while, and only as a
# press) until the player-count screen shows, then the "1" key there
# (twice, should the first come while the screen still settles).
title_fire=""
for second in $(seq 1 2 119); do title_fire+="$second:128,$second.5:0,"; done
title_fire+="players+0:0"
prompt_keys="players+0.3:2,players+1:2"
# A failure injected in the mission 150 VBLs after it begins, whichever VBL
# that is: the player count is typed on the clock, so a loaded machine
# reaches the mission later in VBLs.
mission_corrupt_after=150
# The autopilot's movement script costs the player two of his three lives,
# and now and then the third (seen after a recovery on a loaded machine,
# where the mission began a few VBLs later or earlier): a lost mission
# never reaches the script's end, so the runs that wait for it play in god
# mode.
script_finished() { grep -qx "autopilot: script finished" "$log"; }

# A fragment stage that loops <count> times a pixel, with [statements] in
# each turn (1 when not given).
looping() {
  printf '#if defined(VERTEX)\nin vec4 VertexCoord; in vec4 TexCoord; out vec2 t;\nuniform mat4 MVPMatrix;\n'
  printf 'void main() { gl_Position = MVPMatrix * VertexCoord; t = TexCoord.xy; }\n'
  printf '#elif defined(FRAGMENT)\nin vec2 t; out vec4 o; uniform sampler2D Texture;\n'
  printf 'uniform int FrameCount; uniform vec2 OutputSize;\n'
  printf 'void main() {\n    vec4 c = texture(Texture, t);\n    int n = %s;\n    for (int i = 0; i < n; ++i) {\n' "$1"
  for _ in $(seq "${2:-1}"); do printf '        c.rgb = fract(c.rgb * 1.0001 + 0.0001);\n'; done
  printf '    }\n    o = c;\n}\n#endif\n'
}

# A file that passes its check (FrameCount 1, 200, 20,000, 2,000,000) and
# freezes the drawing at its third frame, whenever it is first drawn: the
# scripts' runs count FrameCount from a file's first frame
# (BKM_FRAMES_FROM_FILE, above). The driver ends a loop after 65,535
# turns, so each turn is long (with one step a turn, a frame took some 30 s
# of CPU time: a fast machine drawing with all its cores ended it within
# the watch's 10 s).
freezing() { looping '(FrameCount > 2 && FrameCount < 150) ? 65535 : 0' 200; }

# A file that passes its check and freezes for good every frame whose count
# is none of the check's: the driver ends a loop after 65,535 turns, so each
# turn is long. Run with the video's frame count (BKM_FRAMES_FROM_FILE=0),
# the program's first frame drawn with it freezes (its count is past 1, and
# unless it is one the check drew).
endless() { looping 'FrameCount != 1 && FrameCount != 200 && FrameCount != 20000 && FrameCount < 2000000 ? 65535 : 0' 200; }

# A copy of the program in a folder of its own, with a shaders folder
# beside it; $program names the copy from then on.
app_with_shaders() {
  app=$work/app
  mkdir -p "$app/shaders"
  cp "$program" "$app/brakmoor"
  cp -r "$(dirname "$program")/data" "$app/data"
  program=$app/brakmoor
}

# A shader slow to build: lines of arithmetic, 18,000 unless a count is
# given.
slow_shader() {
  printf '#if defined(VERTEX)\nin vec4 VertexCoord; in vec4 TexCoord; out vec2 t;\nuniform mat4 MVPMatrix;\n'
  printf 'void main() { gl_Position = MVPMatrix * VertexCoord; t = TexCoord.xy; }\n'
  printf '#elif defined(FRAGMENT)\nin vec2 t; out vec4 o; uniform sampler2D Texture;\nfloat slow(float x) {\n'
  printf '    float y = 0.0;\n'
  seq "${1:-18000}" | awk '{ printf "    x = x * 1.%d001 + 0.0003 * y; y = y - x * 0.5;\n", $1 % 9 + 1 }'
  printf '    return x + y;\n}\nvoid main() { vec4 c = texture(Texture, t); o = c * clamp(slow(c.r), 0.0, 1.0); }\n'
  printf '#endif\n'
}

# Busy loops on the given cores (taskset's list), as other programs of a
# crowded machine: each in a group of its own, ended by stop_busy or at the
# script's end.
busy=()
start_busy() {
  local i
  for i in $(seq "$1"); do
    start_job taskset -c "$2" sh -c 'while :; do :; done'
    busy+=("$job")
  done
}
stop_busy() {
  local j
  for j in "${busy[@]}"; do carries_mark "$j" && kill -KILL -- "-$j" 2> /dev/null; done
  busy=()
}
# The cores a run shares with its busy loops.
loop_cores=0,1

case $script in
no_data)
  # The missing-data screen until SIGTERM (once it has been shot five
  # times, half a second apart), then 1 (windowed, as in every test run).
  # SDL is held to its X11 driver: the start-up reads the refresh rate and
  # opens the video twice, and an X11 driver started afresh each time could
  # miss the display, upon which SDL fell back to drawing off-screen, into
  # a window nobody saw. A run whose end the end watch carried out on a
  # crowded machine ends with 1 whatever the screen's own end would be: it
  # is made again.
  no_data_screen() {
    rm -f "$1"/s*.png
    run_until "files_at_least 5 \"$1/s*.png\"" SDL_VIDEODRIVER=x11 BKM_TEST=1 BKM_ORIGINAL_DIR="$work/nodata" \
      BKM_SHOTS="$1"
  }
  again_while_ended_late no_data_screen "$work/shots"
  [ $status -eq 1 ] || fail "status $status, want 1"
  # The last shot: on a loaded machine the first may come before the
  # window has settled at its size.
  shot=$(last_shot "$work/shots")
  if [ -s "$shot" ]; then
    expect_colour "$shot" "panel" "$panel" 50000
    expect_colour "$shot" "red title" FF7A66 30
    expect_colour "$shot" "game-data folder in gold" $gold_title 30
  else
    fail "no shot of the missing-data screen"
  fi
  # Fullscreen asked for in options.json: under a bare X server nobody
  # carries the request out, and the screen must still show whole (the
  # red title is at its top).
  mkdir -p "$work/full"
  echo '{"version": 3, "fullscreen": true}' > "$work/user/options.json"
  again_while_ended_late no_data_screen "$work/full"
  [ "$status" = 1 ] || fail "fullscreen: status $status, want 1"
  shot=$(last_shot "$work/full")
  if [ -s "$shot" ]; then
    expect_colour "$shot" "panel" "$panel" 50000
    expect_colour "$shot" "red title" FF7A66 30
  else
    fail "no shot in fullscreen"
  fi
  ;;
splash)
  # The loading screen asked for in a test run: its rows over the panel.
  run BKM_ORIGINAL_DIR="$work/data" BKM_TEST=1 BKM_SECONDS=1 BKM_SPLASH=1 BKM_SHOTS="$work/shots" \
    BKM_SHOT_EVERY=100
  shot=$work/shots/s0000.png
  if [ -s "$shot" ]; then
    expect_colour "$shot" "panel" "$panel" 50000
    expect_colour "$shot" "gold title" $gold_title 30
    expect_colour "$shot" "row labels" DCC878 100
    expect_colour "$shot" "row values" FFFFFF 100
  else
    fail "the loading screen was not shown"
  fi
  grep -q "^Game data: original/BKM" "$log" || fail "the game data's description was not logged"
  ;;
menu_tour)
  # The menu opened at once, so the game stays paused before its first VBL:
  # every tab, a preset change, the controls menu and back, the tab bar.
  # The steps are played in their order, and each "shot" writes the frame
  # drawn after the steps before it (m00.png, m01.png, ...): one shot per
  # state the menu reaches, however slowly the frames come. The run ends
  # once the script is done.
  echo '{"version": 3, "stereo_pan": true}' > "$work/user/options.json"
  mseq="0:open,0:shot"                                              # m00: the game tab
  mseq+=",0:tabnext,0:down,0:down,0:down,0:down,0:right,0:shot"     # m01: video, the shader preset
  mseq+=",0:tabnext,0:shot"                                         # m02: motion
  mseq+=",0:tabnext,0:shot"                                         # m03: controls, the gamepad picture
  mseq+=",0:down,0:down,0:enter,0:shot"                             # m04: the controls menu
  mseq+=",0:up,0:enter,0:up,0:up,0:up,0:shot"                       # m05: back; the tab bar
  mseq+=",0:tabnext,0:shot"                                         # m06: system, still on the tab bar
  run_until 'grep -qx "menu script: finished" "$log"' BKM_ORIGINAL_DIR="$work/data" BKM_TEST=1 \
    BKM_SHOTS="$work/shots" BKM_MSEQ="$mseq"
  [ "$status" = 0 ] || fail "status $status, want 0 (the menu held the game paused)"
  # Every step was played once, in its order, each shot after its steps.
  want=() n=0
  IFS=, read -ra steps <<< "$mseq"
  for step in "${steps[@]}"; do
    command=${step#*:}
    if [ "$command" = shot ]; then
      want+=("shot $(printf 'm%02d.png' $n)")
      n=$((n + 1))
    else
      want+=("$command")
    fi
  done
  want+=(finished)
  mapfile -t played < <(sed -n 's/^menu script: //p' "$log")
  [ "${played[*]}" = "${want[*]}" ] || fail "the menu script played: ${played[*]}; want: ${want[*]}"
  grep -q "Emulation ERROR" "$log" && fail "the paused game reported an error"
  # What each state shows: the current tab's chip while the cursor is in
  # a tab (m00 to m03), no tabs in the controls menu (m04), the focused
  # tab chip on the tab bar (m05, m06).
  chip=373E76 focused_chip=5A69BE
  for i in 0 1 2 3 4 5 6; do
    shot=$work/shots/m0$i.png
    [ -s "$shot" ] || { fail "no shot m0$i.png"; continue; }
    expect_colour "$shot" "panel" "$panel" 50000
    expect_colour "$shot" "gold title" $gold_title 30
    case $i in
    [0-3])
      expect_colour "$shot" "current tab's chip" $chip 300 1
      expect_no_colour "$shot" "focused chip" $focused_chip
      ;;
    4)
      expect_no_colour "$shot" "tab chip" $chip
      expect_no_colour "$shot" "focused chip" $focused_chip
      ;;
    *) expect_colour "$shot" "focused tab chip" $focused_chip 300 1 ;;
    esac
  done
  [ "$(cat "$work/user/options.json")" = '{"version": 3, "stereo_pan": true}' ] || fail "options.json was changed"
  # BKM_SHOT is written only without BKM_SHOTS, at the orderly end of a run
  # that BKM_SECONDS ends: a second, short run, made again while the end
  # watch carried out its end.
  shot_at_the_end() {
    rm -f "$work/last.png"
    : > "$log"
    run BKM_ORIGINAL_DIR="$work/data" BKM_TEST=1 BKM_SECONDS=1 BKM_SHOT="$work/last.png" BKM_MSEQ="0:open"
    [ "$status" = 0 ] || fail "the BKM_SHOT run ended with $status"
  }
  again_while_ended_late shot_at_the_end
  if [ -s "$work/last.png" ]; then
    expect_colour "$work/last.png" "panel in the last shot" "$panel" 50000
  else
    fail "BKM_SHOT was not written"
  fi
  ;;
corrupt_first_vbl)
  # An injected failure at the first VBL (13 in the start-up state), where
  # no snapshot exists: the error once, with that VBL, and status 1.
  run BKM_ORIGINAL_DIR="$work/data" BKM_TEST=1 BKM_CORRUPT=13
  [ "$status" = 1 ] || fail "status $status, want 1"
  n=$(grep -c "^Emulation ERROR: Emulation error near [0-9A-F]\{6\} (vbl 13)$" "$log")
  [ "$n" = 1 ] || fail "the emulation error for vbl 13 was logged $n times"
  ls "$work/user/saves"/crash* > /dev/null 2>&1 && fail "a crash report without a snapshot"
  ;;
map_slots)
  # Through the title to the world map; there, through the menu: a save to
  # slot 1, the pointer moved, a save to slot 2, a load of slot 1 and a save
  # to slot 3; the run ends once slot 3 reads back. The map starts with its
  # pointer at (160, 125), in no mission's box. The menu's commands reach
  # the emulation in the order they were given, so they need no more than
  # a frame between them. The emulation takes the joystick's changes by the
  # batch, though, when it falls behind the frames on a loaded machine:
  # the pointer is held right for six seconds, so that its steps run some
  # VBLs between the press and the release however late it is.
  joy="$title_fire,map+2:8,map+8:0"
  mseq="map+1:open,map+1.1:down,map+1.2:down,map+1.3:enter,map+1.4:close"          # save slot 1
  mseq+=",map+8.5:open,map+8.6:up,map+8.7:right,map+8.8:down,map+8.9:enter"        # save slot 2
  mseq+=",map+9:up,map+9.1:left,map+9.2:down,map+9.3:down,map+9.4:enter"           # load slot 1 (closes)
  mseq+=",map+10:open,map+10.1:up,map+10.2:up,map+10.3:right,map+10.4:right,map+10.5:down,map+10.6:enter"  # save slot 3
  echo '{"version": 3, "stereo_pan": true}' > "$work/user/options.json"
  slot3=$work/user/saves/slot3.bkms
  run_until '[ -s "$slot3" ] && "$probe" "$slot3" 1FE > /dev/null 2>&1' \
    BKM_ORIGINAL_DIR="$work/data" BKM_TEST=1 BKM_JOYSEQ="$joy" BKM_KEYS="$prompt_keys" BKM_MSEQ="$mseq"
  [ "$status" = 0 ] || fail "status $status, want 0"
  # Each slot reads back as a machine state on the map (split_map $FF at
  # $1FE), with the pointer where it was: at its start for slots 1 and 3,
  # moved right along its line for slot 2.
  declare -A where
  for n in 1 2 3; do
    slot=$work/user/saves/slot$n.bkms
    if ! words=$("$probe" "$slot" 1EC 1EE 1FE); then
      fail "slot$n.bkms was not written or does not read back"
      continue
    fi
    read -r x y split <<< "$(echo $words)"
    [ "${split:0:2}" = FF ] || fail "slot $n was not saved on the map (split_map $split)"
    where[$n]="$((16#$x)),$((16#$y))"
  done
  [ "${where[1]:-}" = "160,125" ] || fail "slot 1 holds the pointer at ${where[1]:-?}, want 160,125"
  x2=${where[2]:-}
  x2=${x2%,*}
  { [ -n "${where[2]:-}" ] && [ "${x2:-0}" -gt 160 ] && [ "${where[2]#*,}" = 125 ]; } ||
    fail "slot 2 holds the pointer at ${where[2]:-?}, want it moved right of 160 on line 125"
  [ "${where[3]:-}" = "160,125" ] || fail "slot 3 holds the pointer at ${where[3]:-?}: the load did not bring slot 1 back"
  grep -q "Emulation ERROR" "$log" && fail "the game reported an error"
  [ "$(cat "$work/user/options.json")" = '{"version": 3, "stereo_pan": true}' ] || fail "options.json was changed"
  ;;
corrupt_map)
  # An injected failure on the world map, where no mission has run, so
  # there is no snapshot to go back to: the error once, with its VBL,
  # status 1 and no crash report. The map is reached as in map_slots and
  # saved to slot 1 through the menu; that run ends once the save reads
  # back. The second run starts from the saved state, without input (so
  # nothing leaves the map), and the failure comes 50 VBLs into it: each
  # run waits for a state, not for a time on the clock.
  slot1=$work/user/saves/slot1.bkms
  run_until '[ -s "$slot1" ] && "$probe" "$slot1" 1FE > /dev/null 2>&1' \
    BKM_ORIGINAL_DIR="$work/data" BKM_TEST=1 BKM_JOYSEQ="$title_fire" BKM_KEYS="$prompt_keys" \
    BKM_MSEQ="map+1:open,map+1.1:down,map+1.2:down,map+1.3:enter,map+1.4:close"
  [ "$status" = 0 ] || fail "the run to the map ended with $status, want 0"
  grep -q "Emulation ERROR" "$log" && fail "the run to the map reported an error"
  read -r split saved_vbl <<< "$("$probe" "$slot1" 1FE vbl | tr '\n' ' ')"
  [ "${split:0:2}" = FF ] || fail "slot 1 was not saved on the map (split_map ${split:-?})"
  if [ -n "${saved_vbl:-}" ]; then
    corrupt=$((saved_vbl + 50))
    : > "$log"
    run BKM_ORIGINAL_DIR="$work/data" BKM_TEST=1 BKM_NOINPUT=1 BKM_STATE="$slot1" BKM_CORRUPT=$corrupt
    [ "$status" = 1 ] || fail "status $status, want 1"
    n=$(grep -c "^Emulation ERROR: Emulation error near [0-9A-F]\{6\} (vbl $corrupt)$" "$log")
    [ "$n" = 1 ] || fail "the emulation error for vbl $corrupt was logged $n times"
    grep -q "^recovery: " "$log" && fail "a recovery without a snapshot"
    ls "$work/user/saves"/crash* > /dev/null 2>&1 && fail "a crash report without a snapshot"
  else
    fail "slot 1 does not read back"
  fi
  ;;
effect_boom)
  # A sound effect 40 VBLs and an explosion 60 VBLs after the first step
  # (VBL 13 in the start-up state), each once, logged to the file only, and
  # the game goes on; the run ends once the explosion is logged.
  run_until 'grep -q "^explosion created" "$log"' BKM_ORIGINAL_DIR="$work/data" BKM_TEST=1 \
    BKM_EFFECT=40 BKM_EFFECT_N=2 BKM_BOOM=60:100:80:0
  [ "$status" = 0 ] || fail "status $status, want 0"
  for line in "effect started at vbl 53" "explosion created at vbl 73"; do
    n=$(grep -cx "$line" "$log")
    [ "$n" = 1 ] || fail "\"$line\" logged $n times, want once"
    grep -q "$line" "$work/out.txt" && fail "\"$line\" went to the console too"
  done
  grep -q "Emulation ERROR" "$log" && fail "the game reported an error"
  ;;
automission)
  # The autopilot from the title: fire pulses through the title, the "1"
  # key at the player-count prompt, the world map walked to mission 6's
  # box (the nearest to where the pointer starts), a weapon bought in the
  # shop (a new game owns none, and the shop lets no one leave without),
  # the exit, then the mission's frames with the whole movement script;
  # the run ends when the autopilot says the script is done. With
  # BKM_ATLAS the program prints the atlas of the mission's pictures as it
  # ends.
  run_until script_finished BKM_ORIGINAL_DIR="$work/data" BKM_TEST=1 BKM_GOD=1 BKM_AUTOMISSION=6 \
    BKM_KEYS="$prompt_keys" BKM_ATLAS=1
  [ "$status" = 0 ] || fail "status $status, want 0"
  n=$(grep -Ec '^ATLAS [^ :]+:[0-9]+:[0-9]+ [0-9]+ [0-9]+ -?[0-9]+ -?[0-9]+ [0-9a-f]{16}$' "$work/out.txt")
  [ "$n" -gt 0 ] || fail "no atlas report with BKM_ATLAS"
  [ "$(grep -c '^ATLAS ' "$work/out.txt")" = "$n" ] || fail "atlas lines not in their format"
  started=$(sed -n 's/^autopilot: mission started at vbl \([0-9]\+\)$/\1/p' "$log")
  [ "$(echo "$started" | grep -c .)" = 1 ] || fail "the mission start was logged ${started:-no} times, want once"
  n=$(grep -cx "autopilot: script finished" "$log")
  [ "$n" = 1 ] || fail "\"autopilot: script finished\" logged $n times, want once"
  grep -q "Emulation ERROR" "$log" && fail "the game reported an error"
  grep -q "^recovery: " "$log" && fail "a recovery in an undisturbed run"
  ls "$work/user/saves"/crash* > /dev/null 2>&1 && fail "a crash report in an undisturbed run"
  ;;
corrupt_mission)
  # The autopilot into mission 6 as above, and a failure injected well
  # inside it: the crash snapshots taken during the mission's frames let
  # the game go back to the oldest of them, with a report of three files,
  # and the game plays on to the end of the autopilot's script, where the
  # run ends normally.
  run_until script_finished BKM_ORIGINAL_DIR="$work/data" BKM_TEST=1 BKM_GOD=1 BKM_AUTOMISSION=6 \
    BKM_KEYS="$prompt_keys" BKM_CORRUPT_IN_MISSION="$mission_corrupt_after"
  [ "$status" = 0 ] || fail "status $status, want 0"
  started=$(sed -n 's/^autopilot: mission started at vbl \([0-9]\+\)$/\1/p' "$log" | head -1)
  [ -n "$started" ] || fail "the mission never started"
  corrupt_vbl=$((${started:-0} + mission_corrupt_after))
  n=$(grep -cx "recovery: the game was corrupted at VBL $corrupt_vbl; going back to an earlier snapshot" "$log")
  [ "$n" = 1 ] || fail "the recovery from vbl $corrupt_vbl, $mission_corrupt_after after the mission began, was logged $n times, want once"
  saves=$work/user/saves
  n=$(grep -cxF "corruption report saved in $saves/crash1_*  (previous snapshot, inputs and corrupted state)" "$log")
  [ "$n" = 1 ] || fail "the corruption report was logged $n times, want once"
  for f in crash1_start.bkms crash1_inputs.txt crash1_end.bkms; do
    [ -s "$saves/$f" ] || fail "no $f"
  done
  ls "$saves"/crash2_* > /dev/null 2>&1 && fail "a second crash report"
  # Both states read back, taken in the mission: split_map ($1FE) is off.
  for f in crash1_start crash1_end; do
    split=$("$probe" "$saves/$f.bkms" 1FE) || { fail "$f.bkms does not read back"; continue; }
    [ "${split:0:2}" = 00 ] || fail "$f.bkms was not taken in the mission (split_map $split)"
  done
  n=$(grep -cx "autopilot: script finished" "$log")
  [ "$n" = 1 ] || fail "\"autopilot: script finished\" logged $n times after the recovery, want once"
  grep -q "Emulation ERROR" "$log" && fail "the recovered game reported an error"
  grep -q '^ATLAS ' "$work/out.txt" && fail "an atlas report without BKM_ATLAS"
  ;;
display_lost)
  # The X server goes away under the program, on the missing-data screen
  # and in a running game: it ends by itself, with a status that is not 0
  # and the reason in error.log, instead of waiting on the dead connection
  # for ever (at once; the script allows a minute, for a loaded machine).
  # Each run has an X server of its own, which the test kills.
  # Outside tests ("play": no BKM_TEST) the options are saved first, so
  # that what changed since the menu last closed (the lead keys, F11)
  # is kept: options.json, which held one key, is written whole.
  command -v Xvfb > /dev/null || fail "Xvfb is needed for this test"
  echo '{"version": 3, "stereo_pan": true}' > "$work/user/options.json"
  # Xvfb takes a free display itself and names it once it takes clients:
  # no race with the servers of tests running beside this one. The number
  # counts once its line is whole and its socket is there.
  xvfb_ready() {
    [[ "$(cat "$work/display.txt" 2> /dev/null; echo .)" =~ ^([0-9]+)$'\n'\.$ ]] &&
      [ -S "/tmp/.X11-unix/X${BASH_REMATCH[1]}" ]
  }
  for where in nodata data play; do
    rm -f "$work/display.txt"
    start_job Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3> "$work/display.txt" > "$work/xvfb.txt" 2>&1
    xvfb=$job
    wait_until "Xvfb to take clients (the display number it writes, and its socket)" xvfb_ready $xvfb ||
      { fail "$where: Xvfb ended before it took clients: $(cat "$work/xvfb.txt")"; break; }
    rm -f "$log"
    extra=(BKM_TEST=1 BKM_ORIGINAL_DIR="$work/$where")
    [ $where = data ] && extra+=(BKM_SECONDS="$(run_limit)")
    [ $where = play ] &&
      extra=(BKM_ORIGINAL_DIR="$work/data" BKM_SECONDS="$(run_limit)" BKM_SHOTS="$work/shots" BKM_SHOT_EVERY=0.5)
    start_job env DISPLAY=":$(head -n 1 "$work/display.txt")" SDL_VIDEODRIVER=x11 "${extra[@]}" "$program" \
      > "$work/out.txt" 2>&1
    pid=$job
    # Shown once the window has its GL context (logged), and a moment more;
    # in play, once the game's frames are shot.
    wait_until "the line \"OpenGL ...\" in error.log" 'grep -q "^OpenGL " "$log" 2> /dev/null' $pid
    [ $where = play ] && wait_until "a shot of the game's frames" 'files_at_least 1 "$work/shots/t*.png"' $pid
    sleep 2
    kill -0 $pid 2> /dev/null || fail "$where: the program ended before the display went away"
    kill $xvfb
    wait_until "the end of Xvfb, sent SIGTERM" '! kill -0 $xvfb 2> /dev/null'
    lost=$SECONDS
    wait_until "the program's end after its display went away" '! kill -0 $pid 2> /dev/null || [ $((SECONDS - lost)) -ge 60 ]'
    if kill -0 $pid 2> /dev/null; then
      fail "$where: still running 60 s after the display went away"
      kill -KILL $pid
    fi
    wait $pid
    status=$?
    [ $status -ne 0 ] || fail "$where: status 0 after losing the display"
    grep -q "^The X display was lost" "$log" || fail "$where: the lost display was not logged"
  done
  options=$(cat "$work/user/options.json")
  for member in '"stereo_pan": true' '"latency": ' '"fullscreen": false'; do
    [[ "$options" == *"$member"* ]] || fail "options.json lacks $member after the display was lost: $options"
  done
  ;;
signals)
  # SIGPIPE is no reason to end. Sent from outside, the program runs on;
  # with its standard output and error a pipe whose reader is gone, every
  # write there fails and the program runs on, its log in error.log. Both
  # runs end in order on the signal that asks for it (SIGINT, then
  # SIGTERM), with 0, and the end watch has nothing to say. A run whose end
  # the end watch carried out on a crowded machine, 5 s after the signal,
  # is made again.
  shots=$work/shots
  watch_line="^The program was asked to end"
  pipe_then_more() {
    local n
    n=$(compgen -G "$shots/t*.png" | wc -l)
    if [ -z "$piped" ]; then
      [ "$n" -ge 1 ] && kill -PIPE "$(cat "$work/pid")" && piped=$n
      return 1
    fi
    [ "$n" -ge $((piped + 3)) ]
  }
  piped_then_int() {
    piped=
    rm -rf "$shots"
    mkdir -p "$shots"
    stop_signal=INT until_then pipe_then_more env BKM_SECONDS="$(run_limit)" BKM_ORIGINAL_DIR="$work/data" \
      BKM_TEST=1 BKM_SHOTS="$shots" BKM_SHOT_EVERY=0.5 "$program" > "$work/out.txt" 2>&1
  }
  again_while_ended_late piped_then_int
  [ -n "$piped" ] || fail "no frame was shot, so no SIGPIPE was sent"
  [ "$status" = 0 ] || fail "SIGPIPE sent: status $status, want 0 (the run goes on until SIGINT)"
  this_start_of_log | grep "$watch_line" > /dev/null && fail "the end watch ended a run that ended in order"
  # A pipe whose reader has gone before the program starts.
  exec {closed}> >(true)
  wait $!
  into_closed_pipe() {
    rm -rf "$shots"
    mkdir -p "$shots"
    : > "$log"
    until_then 'files_at_least 2 "$shots/t*.png"' bash -c "exec \"\$@\" >&$closed 2>&$closed" bash \
      env BKM_SECONDS="$(run_limit)" BKM_ORIGINAL_DIR="$work/data" BKM_TEST=1 BKM_SHOTS="$shots" BKM_SHOT_EVERY=0.5 \
      "$program" > "$work/out.txt" 2>&1
  }
  again_while_ended_late into_closed_pipe
  exec {closed}>&-
  [ "$status" = 0 ] || fail "output into a closed pipe: status $status, want 0"
  grep -q "^OpenGL " "$log" || fail "output into a closed pipe: error.log lacks the run's lines"
  grep -q "$watch_line" "$log" && fail "the end watch ended a run that ended in order"
  ;;
frozen_loop)
  # A main thread stuck where nothing reaches it (BKM_FREEZE, as one stuck
  # inside the graphics driver): SIGTERM, SIGINT or the end of BKM_SECONDS
  # still end the program by itself, its end watch 5 s after the end was
  # asked (the script allows a minute, for a loaded machine), with 1 and
  # the reason in error.log, and options.json as it was (a test run saves
  # nothing) with nothing left half written.
  options='{"version": 3, "stereo_pan": true}'
  echo "$options" > "$work/user/options.json"
  frozen="test: the main thread stops here"
  for how in TERM INT BKM_SECONDS; do
    : > "$log"
    extra=(BKM_SECONDS="$(run_limit)")
    [ $how = BKM_SECONDS ] && extra=(BKM_SECONDS=3)
    rm -f "$work/pid"
    start_job on_display sh -c 'echo $$ > "$0"; exec "$@"' "$work/pid" env BKM_ORIGINAL_DIR="$work/data" BKM_TEST=1 \
      BKM_FREEZE=1 "${extra[@]}" "$program" > "$work/out.txt" 2>&1
    runner=$job
    wait_until "the line \"$frozen\" in error.log" 'grep -qx "$frozen" "$log"' $runner ||
      fail "$how: the main thread did not stop"
    [ $how = BKM_SECONDS ] || kill -$how "$(cat "$work/pid")"
    asked=$SECONDS
    wait_until "the program's end after $how" '! kill -0 $runner 2> /dev/null || [ $((SECONDS - asked)) -ge 60 ]'
    if kill -0 $runner 2> /dev/null; then
      fail "$how: still running 60 s after the end was asked"
      kill -KILL "$(cat "$work/pid")"
    fi
    wait $runner
    status=$?
    runner=
    [ $status = 1 ] || fail "$how: status $status, want 1"
    why=SIG$how
    [ $how = BKM_SECONDS ] && why=$how
    grep -qE "$(end_watch_reason "$why")" "$log" ||
      fail "$how: the reason was not logged"
    [ "$(cat "$work/user/options.json")" = "$options" ] || fail "$how: options.json was changed"
    temps=$(temp_files_in "$work/user")
    [ -z "$temps" ] || fail "$how: temporary files were left behind: $temps"
  done
  ;;
log_lines)
  # error.log is never cut: each start adds one line that marks it (the
  # version, the date and time, where the game data is looked for), and
  # within a start no line comes twice (the start-up opens the video
  # twice). A tool-mode start without game data logs why, once.
  for n in 1 2; do
    run BKM_ORIGINAL_DIR="$work/data" BKM_TEST=1 BKM_SECONDS=1
    [ "$status" = 0 ] || fail "run $n: status $status, want 0"
  done
  run BKM_ORIGINAL_DIR="$work/nodata" BKM_BOOT_OUT="$work/none.bkms"
  [ "$status" = 1 ] || fail "the tool mode without data: status $status, want 1"
  when='[0-9]{4}-[01][0-9]-[0-3][0-9] [0-2][0-9]:[0-5][0-9]:[0-6][0-9] [+-][0-9]{4}'
  start="^Brakmoor native [0-9]+\.[0-9]+\.[0-9]+( \([0-9A-Za-z._-]+\))? started $when; game data looked for in "
  n=$(grep -Ec "$start$work/data\$" "$log")
  [ "$n" = 2 ] || fail "$n start lines with the data, want 2"
  n=$(grep -Ec "$start$work/nodata\$" "$log")
  [ "$n" = 1 ] || fail "$n start lines without the data, want 1"
  head -n 1 "$log" | grep -E "$start" > /dev/null || fail "error.log does not begin with a start line"
  n=$(grep -c "^No supported game data found" "$log")
  [ "$n" = 1 ] || fail "the missing data was logged $n times, want once"
  n=$(grep -c "^OpenGL " "$log")
  [ "$n" = 2 ] || fail "the GL line was logged $n times in two runs with a window, want twice"
  # Each start's lines, numbered by the start they follow: none twice.
  twice=$(awk '/^Brakmoor native / { run++ } { print run ": " $0 }' "$log" | sort | uniq -d)
  [ -z "$twice" ] || fail "lines logged twice in one start: $twice"
  ;;
thread_left_behind)
  # An emulation thread that does not stop: here it waits for ever to open
  # its audio dump, a pipe nobody reads. The program says so and ends at
  # once with 1, without the exit-time clean-up (exit handlers, static
  # destructors), which would run under the thread still going. A library
  # loaded into the program says when that clean-up runs; an ordinary run
  # shows that it can tell.
  [ -n "${EXIT_PROBE:-}" ] || fail "EXIT_PROBE names no library"
  probe=(LD_PRELOAD="${EXIT_PROBE:-}" ASAN_OPTIONS=detect_leaks=0:verify_asan_link_order=0)
  ran="exit-time clean-up ran in brakmoor"
  # An end the end watch carried out runs no clean-up: the ordinary run is
  # made again then.
  again_while_ended_late run BKM_ORIGINAL_DIR="$work/data" BKM_TEST=1 BKM_SECONDS=1 "${probe[@]}"
  [ "$status" = 0 ] || fail "the ordinary run ended with $status, want 0"
  grep -qx "$ran" "$work/out.txt" || fail "the probe did not see the ordinary run's clean-up"
  mkfifo "$work/dump.pipe"
  left="The emulation thread did not stop within 3 s; leaving it behind"
  # The thread reaches the pipe at its first VBL; a loaded machine may need
  # more of the run for that.
  for seconds in 3 15 60; do
    run BKM_ORIGINAL_DIR="$work/data" BKM_TEST=1 BKM_SECONDS=$seconds BKM_FAKEAUDIO=1 \
      BKM_AUDIODUMP="$work/dump.pipe" "${probe[@]}"
    grep -qx "$left" "$log" && break
  done
  [ "$status" = 1 ] || fail "status $status, want 1"
  n=$(grep -cx "$left" "$log")
  [ "$n" = 1 ] || fail "the thread left behind was logged $n times, want once"
  grep -qx "$ran" "$work/out.txt" && fail "the exit-time clean-up ran under the thread left behind"
  # The clean-up held (a library's exit handler that hangs): the end watch
  # ends the program at its 5 s, and says no last words once the clean-up
  # has begun, as it tears down what they use (the orderly end said them
  # all; a run of BKM_SECONDS alone saves its options, and its last words
  # say so). A run whose orderly end the watch cut short said its words
  # before any clean-up: it is made again.
  words="The options were saved as they stood before the main thread stopped"
  for attempt in 1 2 3 4 5; do
    run BKM_ORIGINAL_DIR="$work/data" BKM_SECONDS=1 EXIT_PROBE_HOLD=15 "${probe[@]}"
    grep -qx "$ran" "$work/out.txt" && break
  done
  grep -qx "$ran" "$work/out.txt" || fail "held clean-up: the orderly end did not reach it in five runs"
  grep -qE "$(end_watch_reason BKM_SECONDS)" "$log" || fail "held clean-up: the end watch did not end the program"
  sed -n "/^$ran\$/,\$p" "$work/out.txt" | grep -F "$words" > /dev/null &&
    fail "held clean-up: the last words were said over the exit-time clean-up"
  ;;
bad_slots)
  # Two slots whose header is valid but whose game cannot run, made from
  # the start-up state: slot 2 with random register fields, loaded on the
  # title, and slot 1 with pc $FFFFFE, loaded on the world map (reached as
  # in map_slots). Each fails at once and gives back the game as it was;
  # the menu, closed by the load, opens again on the reason, still shown
  # 1 s and 4 s after the load (m00 to m03); closed, the game goes on: a
  # save to slot 3 on the map ends the run. Both slot files stay as they
  # were. A menu step after a request waits for its answer, and its time
  # counts from it; an answer that closes the menu counts once the game
  # has sent a picture after it, so the failure that opens it again is in.
  saves=$work/user/saves
  mkdir -p "$saves"
  BKM_ORIGINAL_DIR=$work/data BKM_BOOT_OUT=$work/boot.bkms run_bounded "$program" > "$work/out.txt" 2>&1 ||
    fail "the start-up state was not written"
  cp "$work/boot.bkms" "$saves/slot1.bkms"
  printf '\x00\xFF\xFF\xFE' | dd of="$saves/slot1.bkms" bs=1 seek=8 conv=notrunc status=none
  cp "$work/boot.bkms" "$saves/slot2.bkms"
  registers=5cdc7fd75eab3479764e9a0306188c92824fde5374b6845f2ec7fc856926ca301efcb6724d29b7614d9a4a8b12d093de
  registers+=135b4444f07b1620a8bad5775c2298c321f3948861d18aee9882659a5fa413a0c045ae92c55d2d91627bed70
  printf "$(sed 's/../\\x&/g' <<< "$registers")" | dd of="$saves/slot2.bkms" bs=1 seek=8 conv=notrunc status=none
  cp "$saves/slot1.bkms" "$work/slot1.copy"
  cp "$saves/slot2.bkms" "$work/slot2.copy"
  "$probe" "$saves/slot1.bkms" > /dev/null && "$probe" "$saves/slot2.bkms" > /dev/null ||
    fail "the crafted slots do not read as machine states"
  # The menu opens on its first item; the cursor stays where it was.
  mseq="other+2:open,other+2.1:down,other+2.2:right,other+2.3:down,other+2.4:down,other+2.5:enter"  # load slot 2
  mseq+=",other+3.5:shot,other+6.5:shot,other+6.6:close"                                            # m00, m01
  mseq+=",map+1:open,map+1.1:up,map+1.2:up,map+1.3:left,map+1.4:down,map+1.5:down,map+1.6:enter"    # load slot 1
  mseq+=",map+2.6:shot,map+5.6:shot,map+5.7:close"                                                  # m02, m03
  mseq+=",map+6:open,map+6.1:up,map+6.2:up,map+6.3:right,map+6.4:right,map+6.5:down,map+6.6:enter"  # save slot 3
  slot3=$saves/slot3.bkms
  run_until '[ -s "$slot3" ] && "$probe" "$slot3" 1FE > /dev/null 2>&1' \
    BKM_ORIGINAL_DIR="$work/data" BKM_TEST=1 BKM_JOYSEQ="$title_fire" BKM_KEYS="$prompt_keys" BKM_MSEQ="$mseq" \
    BKM_SHOTS="$work/shots"
  [ "$status" = 0 ] || fail "status $status, want 0"
  for i in 0 1 2 3; do
    shot=$work/shots/m0$i.png
    [ -s "$shot" ] || { fail "no shot m0$i.png"; continue; }
    # The map shows through the panel: its gold title tells the menu.
    expect_colour "$shot" "the menu's title, open on the failed load" $gold_title 300
    shot_in_status_time m0$i.png && expect_colour "$shot" "the reason in the status line" $status_line 100 1
  done
  for n in 2 1; do
    c=$(grep -c "^slot $n could not be continued: its game failed at VBL [0-9]*, 0 VBLs after loading; back to the game before the load$" "$log")
    [ "$c" = 1 ] || fail "the failed load of slot $n was logged $c times, want once"
    cmp -s "$saves/slot$n.bkms" "$work/slot$n.copy" || fail "slot$n.bkms was changed"
  done
  split=$("$probe" "$slot3" 1FE) || fail "no save after the failed loads"
  [ "${split:0:2}" = FF ] || fail "the save after the failed loads was not on the map (split_map $split)"
  grep -q "Emulation ERROR" "$log" && fail "the session ended with an emulation error"
  ;;
slot_messages)
  # What a load shows the player. Slot 1 holds the start-up state cut to
  # half its size, slot 2 the whole of it. Loaded on the title, slot 1 is
  # refused: the menu stays open with the reason in its status line, still
  # there 1 s and 4 s later (m00, m01); the log says what is wrong and the
  # file stays as it was. Back to the world map, with no map yet, keeps
  # the menu open on why (m02, 2 s later, when the first reason, shown for
  # 5 s, is gone). Slot 2 then loads and the menu closes (m03, 1 s later).
  # Each time after a request counts from the emulation's answer. The run
  # ends once the script is done.
  saves=$work/user/saves
  mkdir -p "$saves"
  BKM_ORIGINAL_DIR=$work/data BKM_BOOT_OUT=$work/boot.bkms run_bounded "$program" > "$work/out.txt" 2>&1 ||
    fail "the start-up state was not written"
  size=$(stat -c %s "$work/boot.bkms")
  head -c $((size / 2)) "$work/boot.bkms" > "$saves/slot1.bkms"
  cp "$saves/slot1.bkms" "$work/slot1.copy"
  cp "$work/boot.bkms" "$saves/slot2.bkms"
  # The menu opens on its first item; the cursor stays where it was.
  mseq="other+2:open,other+2.1:down,other+2.2:down,other+2.3:down,other+2.4:enter"          # load slot 1
  mseq+=",other+3.4:shot,other+6.4:shot"                                                     # m00, m01
  mseq+=",other+6.5:up,other+6.6:up,other+6.7:up,other+6.8:enter,other+8.8:shot"            # back to map: m02
  mseq+=",other+8.9:down,other+9:right,other+9.1:down,other+9.2:down,other+9.3:enter"        # load slot 2
  mseq+=",other+10.3:shot"                                                                   # m03
  run_until 'grep -qx "menu script: finished" "$log"' BKM_ORIGINAL_DIR="$work/data" BKM_TEST=1 \
    BKM_SHOTS="$work/shots" BKM_MSEQ="$mseq"
  [ "$status" = 0 ] || fail "status $status, want 0"
  for i in 0 1 2; do
    shot=$work/shots/m0$i.png
    [ -s "$shot" ] || { fail "no shot m0$i.png"; continue; }
    expect_colour "$shot" "the menu, open after the refusal" "$panel" 50000
    shot_in_status_time m0$i.png && expect_colour "$shot" "the reason in the status line" $status_line 100 1
  done
  shot=$work/shots/m03.png
  if [ -s "$shot" ]; then
    expect_no_colour "$shot" "the menu after the load" "$panel"
    expect_no_colour "$shot" "a status line after the load" $status_line
  else
    fail "no shot m03.png"
  fi
  n=$(grep -c "^State file $saves/slot1.bkms refused: the packed memory is [0-9]* bytes, the file holds [0-9]*$" "$log")
  [ "$n" = 1 ] || fail "the refusal of slot 1 was logged $n times, want once"
  cmp -s "$saves/slot1.bkms" "$work/slot1.copy" || fail "slot1.bkms was changed"
  grep -q "Emulation ERROR" "$log" && fail "the game reported an error"
  ;;
unreadable_index)
  # A dump index that cannot be read (nested 100,000 levels deep before
  # "sheets", then the fresh one cut in half) is not blamed on another
  # version: the log names the reason, the file is kept under a new name,
  # byte for byte, and the dump is made again. A sound index of another
  # version is left as it is, and said to be one, with no dump.
  unset BKM_NODUMP
  assets=$work/assets
  index=$assets/original/index.json
  mkdir -p "$assets/original"
  { printf '{"format":2,"x":'; head -c 100000 /dev/zero | tr '\0' '['; head -c 100000 /dev/zero | tr '\0' ']'
    printf ',"sheets":{}}'; } > "$index"
  cp "$index" "$work/deep.json"
  for round in deep cut; do
    kept=$index.unreadable
    [ $round = cut ] && kept=$index.unreadable-2
    if [ $round = deep ]; then
      reason="nested more than 256 levels deep at byte 271"
    else
      size=$(($(stat -c %s "$index") / 2))
      head -c $size "$index" > "$work/cut.json"
      cp "$work/cut.json" "$index"
      reason="cut short at byte $size"
    fi
    : > "$log"
    run BKM_ORIGINAL_DIR="$work/data" BKM_TEST=1 BKM_SECONDS=1 BKM_ASSETS_DIR="$assets"
    [ "$status" = 0 ] || fail "$round: status $status, want 0"
    grep -qxF "$index cannot be read ($reason): it is kept as $kept, and the graphics are dumped again" "$log" ||
      fail "$round: the unreadable index was not set aside with its reason"
    cmp -s "$kept" "$work/$round.json" || fail "$round: $kept does not hold the unreadable index"
    grep -qx "graphics dump: ready" "$log" || fail "$round: the dump was not made again"
    grep -q '^{"format":2,"margin":4,"sheets":{"sprites/' "$index" || fail "$round: no fresh index"
    grep -q "another version" "$log" && fail "$round: an unreadable index was blamed on another version"
  done
  cmp -s "$index.unreadable" "$work/deep.json" || fail "the first index kept was changed"
  printf '{"format":1,"sheets":{}}' > "$index"
  : > "$log"
  run BKM_ORIGINAL_DIR="$work/data" BKM_TEST=1 BKM_SECONDS=1 BKM_ASSETS_DIR="$assets"
  [ "$status" = 0 ] || fail "another version: status $status, want 0"
  grep -qx "assets/original/index.json is from another version of the program: ignored (the new dump is needed)" \
    "$log" || fail "the index of another version was not said to be one"
  grep -q "^graphics dump: " "$log" && fail "an index of another version was dumped again"
  [ "$(cat "$index")" = '{"format":1,"sheets":{}}' ] || fail "the index of another version was changed"
  [ -e "$index.unreadable-3" ] && fail "the index of another version was set aside"
  ;;
quit_in_dump)
  # The first start dumps the graphics; SIGTERM comes once the dump has
  # begun, and a long play in every mission (BKM_DUMP_PLAY) keeps it going,
  # as the real game's long dump does. With the loading screen off and on,
  # the quit stops the dump and the program ends in order: 0, the options
  # saved, and nothing from the end watch, which ends a program that does
  # not answer. A stopped dump writes no index.json, so the next start
  # makes the dump again.
  unset BKM_NODUMP
  assets=$work/assets
  index=$assets/original/index.json
  for screen in false true; do
    echo "{\"version\": 3, \"startup_screen\": $screen}" > "$work/user/options.json"
    : > "$log"
    splash=()
    [ $screen = true ] && splash=(BKM_SPLASH=1)
    run_until 'grep -q "^graphics dump: " "$log" 2> /dev/null' BKM_ORIGINAL_DIR="$work/data" \
      BKM_ASSETS_DIR="$assets" BKM_DUMP_PLAY=100000000 "${splash[@]}"
    [ "$status" = 0 ] || fail "screen $screen: status $status, want 0"
    grep -qx "graphics dump: stopped" "$log" || fail "screen $screen: the dump was not stopped"
    grep -qx "graphics dump: not finished, as the program was asked to end (it is made again at the next start)" \
      "$log" || fail "screen $screen: the stopped dump was not said to be made again"
    grep -q "^The program was asked to end" "$log" && fail "screen $screen: the end watch ended the program"
    [ -e "$index" ] && fail "screen $screen: the stopped dump left index.json"
    options=$(cat "$work/user/options.json")
    for member in "\"startup_screen\": $screen" '"latency": '; do
      [[ "$options" == *"$member"* ]] || fail "screen $screen: options.json lacks $member: $options"
    done
  done
  : > "$log"
  run BKM_ORIGINAL_DIR="$work/data" BKM_TEST=1 BKM_SECONDS=1 BKM_ASSETS_DIR="$assets"
  [ "$status" = 0 ] || fail "the next start: status $status, want 0"
  grep -qx "graphics dump: ready" "$log" || fail "the next start did not make the dump again"
  [ -s "$index" ] || fail "the next start left no index.json"
  ;;
slow_frames)
  # The title drawn slowly: each frame sleeps 50 ms more, so fewer than 20
  # come a second where the display rate is 50 or more. The title still
  # runs at that rate: the sound it makes (each VBL's cut for the display
  # rate, written as it is made by BKM_AUDIODUMP) keeps up with the wall
  # clock, to be played by SDL's disk driver in real time. Run at the
  # frames' pace, the title would make about a quarter of the run's length
  # of sound.
  seconds=12
  started=$(date +%s.%N)
  run BKM_ORIGINAL_DIR="$work/data" BKM_TEST=1 BKM_NOINPUT=1 BKM_SECONDS=$seconds BKM_FRAME_SLEEP=50 \
    SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/played.raw" BKM_AUDIODUMP="$work/made.raw"
  took=$(echo "$(date +%s.%N) - $started" | bc)
  [ "$status" = 0 ] || fail "status $status, want 0"
  made=$(stat -c %s "$work/made.raw" 2> /dev/null || echo 0)
  sound=$(echo "scale=2; $made / 4 / 44100" | bc)
  # The machine starts its clock half a second after the main loop does,
  # and a busy machine holds up the emulation thread as well: half the
  # rest still tells the clock's pace from the frames' (a quarter).
  [ "$(echo "$sound >= 0.5 * ($seconds - 0.5)" | bc)" = 1 ] ||
    fail "$sound s of sound made in a run of $seconds s: the title ran at the frames' pace"
  [ "$(echo "$sound <= $took + 0.5" | bc)" = 1 ] || fail "$sound s of sound made in $took s: ahead of the clock"
  line=$(grep -m1 '^audio: [0-9]* gaps, ' "$log")
  [ -n "$line" ] || fail "no audio line (was the disk driver opened?)"
  # How often the device ran dry depends on what else the machine does;
  # it is shown, and judged by hand on a quiet machine.
  echo "slow frames: $sound s of sound in $took s; $line"
  # The line counts the stereo frames pushed, all of them dumped.
  grep -q ", $((made / 4)) samples; " <<< "$line" || fail "the audio line does not count the $((made / 4)) frames made: $line"
  ;;
shader_check)
  # The shader check on the real program. The program is copied with its
  # data and a shaders folder of its own. A 900 KB shader that is slow to
  # build (18,000 lines of arithmetic) is refused by its check at the CPU
  # budget (lowered to 4 s, which its build's work reaches) while the
  # loading screen waits for the verdict and says it; the start goes on,
  # no check process is left, and the verdict is kept: the next start does
  # not check the file again. A check that crashes costs no start either.
  # A program killed outright while its check runs takes the check and the
  # child it started with it, also a child in a session of its own; both go
  # by the program's name. Where the
  # check gets no GL context of its own (played under BKM_TEST), no check
  # can be made: the file is not used at that start, with the reason, and
  # the program builds nothing of it; the next start checks it.
  app=$work/app
  mkdir -p "$app/shaders"
  cp "$program" "$app/brakmoor"
  cp -r "$(dirname "$program")/data" "$app/data"
  program=$app/brakmoor
  slow_shader > "$app/shaders/slow.glsl"
  # Under AddressSanitizer every allocation of the driver's compiler grows
  # by its redzones: there the slow file may reach the memory budget first.
  over="its check took more than 4 s of CPU time"
  if ldd "$program" | grep libasan > /dev/null; then
    over="its check took more than (4 s of CPU time|512 MB above its size at its start .*)"
  fi
  # A run the script ends once the game's frames are drawn: the quit then
  # comes between frames, not in a start-up step that a crowded machine
  # running a sanitized build may keep the main thread in for over the end
  # watch's 5 s. Each such run starts with no shots of an earlier one.
  loop_shots="BKM_SHOTS=$work/loop_shots BKM_SHOT_EVERY=0.5"
  no_loop_shots() { rm -rf "$work/loop_shots" && mkdir -p "$work/loop_shots"; }
  in_the_loop() { files_at_least 1 "$work/loop_shots/t*.png"; }
  checks=$work/user/shader_checks.txt
  afresh=no_loop_shots
  echo '{"version": 3, "external": "slow"}' > "$work/user/options.json"
  until_checked slow 'grep -qE "^External shader slow \(.*\) not used: " "$log"' BKM_ORIGINAL_DIR="$work/data" BKM_TEST=1 \
    BKM_SPLASH=1 BKM_SHADER_CHECK_SECONDS=4 BKM_SHOTS="$work/shots"
  [ "$status" = 0 ] || fail "slow: status $status, want 0"
  grep -qxE "External shader slow \($app/shaders/slow.glsl\) not used: $over" "$log" ||
    fail "slow: the check did not refuse it for its time"
  grep -q "^External shader slow passed" "$log" && fail "slow: passed its check"
  grep -qx "External shader slow failed" "$log" && fail "slow: a bare line after the reason"
  grep -qE "	(cpu:4|memory:512)	" "$checks" 2> /dev/null || fail "slow: the verdict was not kept"
  # The loading screen's last pictures hold the verdict in white, not the
  # grey of a row still busy.
  shot=$(last_shot "$work/shots")
  [ -s "$shot" ] && expect_colour "$shot" "the verdict's row" FFFFFF 100
  pgrep -f "$app/brakmoor --check-shader" > /dev/null && fail "slow: a check process was left running"
  : > "$log"
  no_loop_shots
  run_until 'grep -qE "^External shader slow \(.*\) not used: " "$log" && in_the_loop' BKM_ORIGINAL_DIR="$work/data" BKM_TEST=1 \
    BKM_SHADER_CHECK_SECONDS=4 $loop_shots
  [ "$status" = 0 ] || fail "slow again: status $status, want 0"
  grep -q "checked in a process of its own" "$log" && fail "slow again: checked again"
  grep -qE "^External shader slow \($app/shaders/slow.glsl\) not used: $over \(the verdict of an earlier check" \
    "$log" || fail "slow again: the kept verdict was not used"

  cp "$(dirname "$0")/../window/shaders/scanline.glsl" "$app/shaders/scanline.glsl"
  echo '{"version": 3, "external": "scanline"}' > "$work/user/options.json"
  until_checked crash 'grep -qE "^External shader scanline \(.*\) not used: " "$log" && in_the_loop' \
    BKM_ORIGINAL_DIR="$work/data" BKM_TEST=1 BKM_CHECK_FAULT=crash $loop_shots
  [ "$status" = 0 ] || fail "crash: status $status, want 0"
  grep -q "^External shader scanline ($app/shaders/scanline.glsl) not used: its check crashed (signal 11" "$log" ||
    fail "crash: the crash was not the reason"

  # Each run killed while its check runs leaves the build's marker for its
  # file behind: each fault gets a file of its own.
  for fault in fork-hold setsid-hold; do
    name=held-$fault
    { cat "$app/shaders/scanline.glsl"; echo "// $name"; } > "$app/shaders/$name.glsl"
    echo '{"version": 3, "external": "'"$name"'"}' > "$work/user/options.json"
    rm -f "$work/held.txt" "$work/held_names.txt"
    held="^$app/brakmoor --check-shader $name "
    stop_signal=KILL until_checked "killed ($fault)" '{ pgrep -f "$held" > "$work/held.txt" &&
      [ "$(wc -l < "$work/held.txt")" -ge 2 ] && ps -o comm= -p "$(paste -sd, "$work/held.txt")" > "$work/held_names.txt"; }' \
      BKM_ORIGINAL_DIR="$work/data" BKM_TEST=1 BKM_CHECK_FAULT=$fault
    [ "$(sort -u "$work/held_names.txt" 2> /dev/null)" = brakmoor ] ||
      fail "killed ($fault): the check is not called brakmoor in ps: $(cat "$work/held_names.txt" 2> /dev/null)"
    wait_until "the check and its child ($fault) to end with the program" '! pgrep -f "$held" > /dev/null'
  done

  { cat "$app/shaders/scanline.glsl"; echo "// no check"; } > "$app/shaders/nocheck.glsl"
  echo '{"version": 3, "external": "nocheck"}' > "$work/user/options.json"
  : > "$log"
  no_loop_shots
  run_until 'grep -q "^External shader nocheck (.*) not used at this start: " "$log" && in_the_loop' \
    BKM_ORIGINAL_DIR="$work/data" BKM_TEST=1 BKM_CHECK_FAULT=nocontext $loop_shots
  [ "$status" = 0 ] || fail "no check: status $status, want 0"
  grep -qxF "External shader nocheck ($app/shaders/nocheck.glsl) not used at this start: no check could be made (it ended with status 3: the test asked for none); it is checked again at the next start" \
    "$log" || fail "no check: not the reason"
  grep -q "^External shader nocheck: its first draw" "$log" && fail "no check: built in the program"
  [ -e "$work/user/shader_building.txt" ] && fail "no check: the marker was left"
  until_checked "checked at the next start" 'grep -q "^External shader nocheck passed its check in " "$log" && in_the_loop' \
    BKM_ORIGINAL_DIR="$work/data" BKM_TEST=1 $loop_shots
  [ "$status" = 0 ] || fail "checked at the next start: status $status, want 0"
  ;;
check_ends)
  # Nothing of a shader check outlives the program, whatever moment of the
  # check the program ends at: runs of a file slow to build, whose check
  # starts a helper before its context (BKM_CHECK_FAULT=fork-early), are
  # ended in turn by SIGTERM, by SIGKILL, and by the end watch (SIGTERM to
  # a main thread stuck from the start), each at a random moment after the
  # helper was started: before the context, in the build, while the watch
  # stands the check still, or as the check ends with its verdict. After
  # each, no process of the check's tree is left, running or stopped (ps
  # by the program's path and by the check's argument). Each run gets a
  # file of its own, as a run killed in its check leaves its build marker.
  # BKM_CHECK_ENDS_RUNS sets how many runs (by hand: 50).
  app_with_shaders
  ways=(TERM KILL WATCH)
  runs=${BKM_CHECK_ENDS_RUNS:-9}
  left_runs=0 in_check=0
  for i in $(seq "$runs"); do
    how=${ways[$((i % 3))]}
    name=ends$i
    { slow_shader 4000; echo "// $name"; } > "$app/shaders/$name.glsl"
    echo '{"version": 3, "external": "'"$name"'"}' > "$work/user/options.json"
    : > "$log"
    rm -f "$work/pid" "$work/pids.txt"
    extra=()
    [ $how = WATCH ] && extra=(BKM_FREEZE=0)
    start_job on_display sh -c 'echo $$ > "$0"; exec "$@"' "$work/pid" env BKM_SECONDS="$(run_limit)" \
      BKM_ORIGINAL_DIR="$work/data" BKM_TEST=1 BKM_CHECK_FAULT=fork-early BKM_CHECK_FAULT_PIDS="$work/pids.txt" \
      "${extra[@]}" "$program" > "$work/out.txt" 2>&1
    runner=$job
    if ! wait_until "the check's helper ($how, run $i)" '[ -s "$work/pids.txt" ]' $runner; then
      fail "run $i: the program ended before its check started a helper"
      wait $runner
      runner=
      continue
    fi
    # A moment of the check, from its first steps to its verdict.
    sleep "$((RANDOM % 3)).$((RANDOM % 10))"
    check_tree="^$app/brakmoor --check-shader $name "
    pgrep -f "$check_tree" > /dev/null && in_check=$((in_check + 1))
    kill -"$([ $how = KILL ] && echo KILL || echo TERM)" "$(cat "$work/pid")"
    wait_until "the program's end ($how, run $i)" '! kill -0 $runner 2> /dev/null'
    wait $runner
    status=$?
    runner=
    case $how in
    TERM) [ $status = 0 ] || [ $status = 1 ] || fail "run $i ($how): status $status" ;;
    WATCH)
      [ $status = 1 ] && grep -qE "$(end_watch_reason SIGTERM)" "$log" ||
        fail "run $i ($how): not ended by the end watch (status $status)" ;;
    esac
    # Killed, they go as the kernel gets to them: waited for a while a hang
    # alone outlasts.
    tree_left() {
      pgrep -f "$check_tree" > /dev/null && return 0
      local pid
      for pid in $(cat "$work/pids.txt"); do
        [ -e "/proc/$pid" ] && grep -q -- "--check-shader" "/proc/$pid/cmdline" 2> /dev/null &&
          [ "$(awk '{ print $3 }' "/proc/$pid/stat" 2> /dev/null)" != Z ] && return 0
      done
      return 1
    }
    for _ in $(seq 600); do tree_left || break; sleep 0.1; done
    if tree_left; then
      left_runs=$((left_runs + 1))
      fail "run $i ($how): left behind: $(ps -o pid=,stat=,args= -p "$(pgrep -d, -f "$check_tree")" 2> /dev/null)"
      kill -KILL $(pgrep -f "$check_tree") 2> /dev/null
    fi
  done
  echo "$runs runs ended ($in_check while their check ran); a check tree left after $left_runs"
  ;;
high_scores)
  # The high scores kept between runs. A game ends with a score for the
  # table, the autopilot types a name at the entry, and the program quits
  # once the table is kept; the next start has that name and score in the
  # game's table, and a start after the kept file is deleted the data
  # file's table again. The game's end: the first run saves the world map
  # to slot 1, and that state, given 50,000 points and one life left (the
  # next mission does not top it up), starts the second, whose mission the
  # autopilot plays until that life is lost; the data file's table runs
  # from 90,000 down to 41,000, with 55,000 on line 5, so the score enters
  # on line 6. Each later start's table is read from a save on its map.
  kept=$work/user/high_scores.bin
  saves=$work/user/saves
  slot1=$saves/slot1.bkms
  poke=$(dirname "$probe")/state_poke
  data_before=$(stat -c '%Y %s' "$work/data/BKM")
  cp "$work/data/BKM" "$work/BKM.copy"
  to_the_map() {
    local what=$1
    shift
    rm -f "$slot1"
    run_until '[ -s "$slot1" ] && "$probe" "$slot1" 1FE > /dev/null 2>&1' BKM_ORIGINAL_DIR="$work/data" BKM_TEST=1 \
      BKM_JOYSEQ="$title_fire" BKM_KEYS="$prompt_keys" \
      BKM_MSEQ="map+1:open,map+1.1:down,map+1.2:down,map+1.3:enter,map+1.4:close" "$@"
    [ "$status" = 0 ] || fail "$what: the run to the map ended with $status"
  }
  # A game's end from the saved map in slot 1, given one life and 100,000
  # points, so that the score enters at the top and every line of the table
  # moves down one: what was line 7 (counting from 1) shows on line 8. The
  # autopilot types the name CD; the table holding it is kept, the table
  # screen comes, and a shot of it is left in $table_shot.
  table_at_the_end() {
    local what=$1 shots=$2
    "$poke" "$slot1" "$work/end.bkms" 2DA=0001 2E2=000186A0 || fail "$what: the saved map could not be changed"
    mkdir -p "$shots"
    shots_then=
    shots_seen=0
    : > "$log"
    table_shot=
    run_until 'table_screen_shot "$shots"' BKM_ORIGINAL_DIR="$work/data" BKM_TEST=1 \
      BKM_STATE="$work/end.bkms" BKM_AUTOMISSION=6 BKM_AUTONAME=CD BKM_SHOTS="$shots" BKM_SHOT_EVERY=0.5
    [ -s "$table_shot" ] || fail "$what: no shot of the table screen"
  }
  # The name of a shot taken at a time in seconds of the main loop.
  shot_named_at() { printf 't%07d.png' "$(awk -v s="$1" 'BEGIN { printf "%d", s * 1000 }')"; }
  # Holds once the typed name is in the kept table and a shot taken after
  # the game left the name entry (the autopilot tells when, on the clock
  # the shots are named by) shows the table screen: a score on its last
  # line, and not the entry's bottom line ("PLAYER 1"), which the entry's
  # last frames may still show. The entry's bottom is read from the last
  # shot with a score on its last line taken before the name was typed (the
  # autopilot tells when, too): the game is seen away from its entry a
  # little after its picture changed, so a shot just before the time told
  # may show the table already. Two such shots in a row that show the same
  # table are taken (the later one); a crowded machine may draw so few
  # frames that the next shot already shows the screen after the table,
  # and then the one shot is. Every shot is looked at once, in order, so
  # that a table screen gone by the time a starved script looks is still
  # found; a few at a look, so that the script's deadline is still looked
  # at between them. The shot taken is left in $table_shot; after 240 shots
  # (two minutes of them) that show no table screen the run ends without.
  table_screen_shot() {
    if [ -z "$shots_then" ]; then
      local told left typed typed_shot shot looked=0
      told=$(sed -n 's/^autopilot: name entry left at \([0-9]*\.[0-9]*\) s, its name typed at \([0-9]*\.[0-9]*\) s$/\1 \2/p' "$log" | tail -n 1)
      [ -n "$told" ] || return 1
      read -r left typed <<< "$told"
      shots_after=$(shot_named_at "$left")
      typed_shot=$(shot_named_at "$typed")
      entry_bottom=
      for shot in $(ls "$1"/t*.png 2> /dev/null | sort -r | awk -F/ -v typed="$typed_shot" '$NF <= typed'); do
        [ $((looked++)) -lt 8 ] || break
        [ -n "$(table_box "$shot" 7 score | tr -d '.\n')" ] || continue
        entry_bottom=$(table_box "$shot" 0 bottom)
        break
      done
      shots_then=0
    fi
    [ "$(head -c 2 "$kept" 2> /dev/null)" = CD ] || return 1
    local all=($(ls "$1"/t*.png 2> /dev/null | sort))
    local first second bottom looks=0
    while [ $((shots_then + 1)) -lt ${#all[@]} ] && [ $((looks++)) -lt 4 ]; do
      first=${all[$shots_then]} second=${all[$((shots_then + 1))]}
      shots_then=$((shots_then + 1))
      [[ "$(basename "$first")" > "$shots_after" ]] || continue
      [ $((++shots_seen)) -le 240 ] || return 0
      # A black shot has no score on line 8.
      [ -n "$(table_box "$first" 7 score | tr -d '.\n')" ] || continue
      bottom=$(table_box "$first" 0 bottom)
      [ "$bottom" != "$entry_bottom" ] || continue
      if [ "$(table_box "$first" 1 above)" = "$(table_box "$second" 1 above)" ] &&
        [ "$(table_box "$first" 7 score)" = "$(table_box "$second" 7 score)" ]; then
        table_shot=$second
        return 0
      fi
      if [ "$(table_box "$second" 0 bottom)" != "$bottom" ]; then
        table_shot=$first
        return 0
      fi
    done
    return 1
  }
  # A box of the table screen from a line (0-7; 18 picture lines each
  # from line 30): the line's score (from column 29), or the whole width
  # of it and the four lines below; or the left of the screen's bottom
  # line, where the entry says "PLAYER 1" in both phases of its blinking.
  table_box() {
    local shot=$1 line=$2 part=$3
    case $part in
    score) "$count" "$shot" 000000 6 232 $((30 + 18 * line)) 72 18 ;;
    above) "$count" "$shot" 000000 6 0 $((30 + 18 * line)) 320 $((18 * 5)) ;;
    bottom) "$count" "$shot" 000000 6 0 188 140 12 ;;
    esac
  }
  # Names and scores of lines 6 and 7 of the table in slot 1, as words.
  table_lines() { "$probe" "$slot1" 3118 311A 312E 3130 188 18A 18C 18E | tr '\n' ' '; }
  data_table="4520 5A41 4F54 4C4E 0000 BB80 0000 A028 "

  to_the_map "the first start"
  [ -e "$kept" ] && fail "a table was kept before any game ended"
  [ "$(table_lines)" = "$data_table" ] || fail "the first start's table: $(table_lines), want $data_table"
  "$poke" "$slot1" "$work/end.bkms" 2DA=0001 2E2=0000C350 || fail "the saved map could not be changed"
  : > "$log"
  run_until '[ "$(stat -c %s "$kept" 2> /dev/null)" = 512 ]' BKM_ORIGINAL_DIR="$work/data" BKM_TEST=1 \
    BKM_STATE="$work/end.bkms" BKM_AUTOMISSION=6 BKM_AUTONAME=AB
  [ "$status" = 0 ] || fail "the game's end: status $status, want 0"
  [ "$(grep -cx "autopilot: name typed" "$log")" = 1 ] || fail "the name was not typed once"
  # The kept sector as the game wrote it: line 6 is "AB" with 50,000 and
  # what the mission added (less than the 5,000 that would move it up).
  name=$(od -An -c -j 132 -N 20 "$kept" 2> /dev/null | tr -d ' \n')
  score=$((16#$(od -An -tx1 -j 246 -N 4 "$kept" 2> /dev/null | tr -d ' \n')0 / 16))
  [ "$name" = AB ] || fail "the kept line 6 holds \"$name\", want AB"
  { [ "$score" -ge 50000 ] && [ "$score" -lt 55000 ]; } || fail "the kept score of line 6 is $score, want 50,000 to 54,999"
  # Lines 6 and 7 of the kept sector as words, as table_lines gives them.
  kept_table=$(od -An -tx2 --endian=big -j 132 -N 4 "$kept"; od -An -tx2 --endian=big -j 154 -N 4 "$kept"
    od -An -tx2 --endian=big -j 246 -N 8 "$kept")
  kept_table="$(echo $kept_table | tr a-f A-F) "

  : > "$log"
  to_the_map "the next start"
  [ "${kept_table:0:20}" = "4142 2020 4520 5A41 " ] || fail "the kept lines 6 and 7: $kept_table"
  [ "$(table_lines)" = "$kept_table" ] || fail "the next start's table: $(table_lines), want $kept_table"
  grep -q "^High scores: " "$log" && fail "the kept table was complained about: $(grep "^High scores: " "$log")"
  table_at_the_end "the next start's table screen" "$work/kept_shots"
  kept_shot=$table_shot

  rm -f "$kept"
  to_the_map "the start without the kept file"
  [ "$(table_lines)" = "$data_table" ] || fail "after deleting the kept file: $(table_lines), want $data_table"
  [ -e "$kept" ] && fail "a table was kept again without a game's end"
  table_at_the_end "the table screen without the kept file" "$work/data_shots"
  data_shot=$table_shot
  # The same table screen in both shots: lines 2 to 6 (1 to 5 here) are
  # the data file's in both tables. On line 8 the kept table shows the
  # typed name's score, and the data file's table its own, another. (The
  # synthetic data's separator text moves the names of the last lines
  # below the picture; the scores keep to their lines.)
  if [ -s "$kept_shot" ] && [ -s "$data_shot" ]; then
    [ "$(table_box "$kept_shot" 1 above)" = "$(table_box "$data_shot" 1 above)" ] ||
      fail "the two shots do not show the same table screen ($kept_shot, $data_shot)"
    [ -n "$(table_box "$kept_shot" 7 score | tr -d '.\n')" ] || fail "the next start's line 8 shows no score"
    [ "$(table_box "$kept_shot" 7 score)" = "$(table_box "$data_shot" 7 score)" ] &&
      fail "line 8's score is the same with and without the kept file"
  fi

  [ "$(stat -c '%Y %s' "$work/data/BKM")" = "$data_before" ] || fail "the data file's time or size changed"
  cmp -s "$work/data/BKM" "$work/BKM.copy" || fail "the data file was changed"
  grep -q "Emulation ERROR" "$log" && fail "the game reported an error"
  ;;
shader_freeze)
  # The watch over the drawing on the real program, with shaders that pass
  # their check and then freeze or slow the picture. A file that freezes
  # the drawing from its third frame on (but not at the frame counts its
  # check draws) costs one start: the watch ends it after 10 s with 1, the
  # reason in error.log and the verdict kept; the next start says why on
  # the loading screen and in the menu, and reaches the game with the
  # preset. One heavy only in pictures wider than the window at its check
  # freezes once the window is made larger, and costs that start
  # the same way. The files that grow with the frame count or the output
  # size without end are refused by their check. A slow file (a real one, in a
  # run that is no test run, where the pace is judged) gives way to the
  # preset while the program runs, the menu says why, and the options keep
  # it for the next start, which uses it again.
  app_with_shaders
  # Its third frame on takes hours of CPU time, so that no crowding makes
  # it a frame that ends, slowly.
  freezing > "$app/shaders/freeze.glsl"
  looping 'FrameCount > 30 ? FrameCount * 20000 : 0' > "$app/shaders/frames.glsl"
  looping 'OutputSize.x > 800.0 ? int(OutputSize.x * OutputSize.y) : 0' > "$app/shaders/size.glsl"
  looping '3000' > "$app/shaders/slow.glsl"
  checks=$work/user/shader_checks.txt
  echo '{"version": 3, "external": "freeze"}' > "$work/user/options.json"
  # A machine too crowded to give the frame its 10 s of own time within 40 s
  # of the clock ends it there with no verdict: its mark stands, and the
  # next start judges its own time, seconds where a frame of the file takes
  # milliseconds, a freeze.
  froze="External shader freeze \($app/shaders/freeze.glsl\) froze the drawing"
  : > "$log"
  run BKM_ORIGINAL_DIR="$work/data" BKM_TEST=1 $tried_anyway
  [ "$status" = 1 ] || fail "freeze: status $status, want 1"
  grep -q "^External shader freeze passed its check in " "$log" || fail "freeze: it did not pass its check"
  if grep -qxE "$(capped_end freeze "$app/shaders/freeze.glsl")" "$log"; then
    [ -e "$work/user/shader_drawing.txt" ] || fail "freeze: its frame's mark was not left for the next start"
    grep -qP "\tfreeze:" "$checks" 2> /dev/null && fail "freeze: a verdict was kept at the clock's bound"
    kept_freeze=$overlong
  else
    grep -qxE "$froze: a frame drawn with it has not ended in [1-4][0-9]\.[0-9] s\. It is not used again on this driver \(kept in shader_checks.txt\); the program ends now, with its options saved" \
      "$log" || fail "freeze: the watch did not end it with the reason"
    kept_freeze="a frame drawn with it did not end in 10 s"
    grep -qP "^v1\t[0-9a-f]{64}\tfreeze:10\t.*\t$kept_freeze$" "$checks" 2> /dev/null ||
      fail "freeze: the verdict was not kept"
  fi
  pgrep -f "$app/brakmoor" > /dev/null && fail "freeze: a process of the program was left running"
  # The next start: the loading screen's row holds the verdict in white,
  # and the game's first frames the menu with its reason in the status line.
  : > "$log"
  run_until 'grep -qE "^External shader freeze \(.*\) not used: " "$log" && files_at_least 1 "$work/shots/t*.png"' \
    BKM_ORIGINAL_DIR="$work/data" BKM_TEST=1 BKM_SPLASH=1 BKM_SHOTS="$work/shots" BKM_SHOT_EVERY=0.5
  [ "$status" = 0 ] || fail "after the freeze: status $status, want 0"
  grep -qxE "External shader freeze \($app/shaders/freeze.glsl\) not used: $kept_freeze \(the verdict of an earlier check of this file on this driver, kept in shader_checks.txt\)" \
    "$log" || fail "after the freeze: the kept verdict was not used"
  shot=$(ls "$work"/shots/s*.png 2> /dev/null | sort | tail -n 1)
  [ -s "$shot" ] && expect_colour "$shot" "the verdict's row" FFFFFF 100
  [ -s "$shot" ] || fail "after the freeze: no shot of the loading screen"
  shot=$(ls "$work"/shots/t*.png 2> /dev/null | sort | head -n 1)
  if [ -s "$shot" ]; then
    expect_colour "$shot" "the menu's panel" "$panel" 50000
    expect_colour "$shot" "the menu's status line" $status_line 30
  else
    fail "after the freeze: no shot of the game's first frames"
  fi

  # A file that draws nothing more in pictures up to 1000 wide passes its
  # check at the window's size and freezes the drawing once the window is
  # made larger after its first frame (its build marker gone): the watch
  # ends that start too, but the verdict limits the file to smaller
  # pictures, and the next start at the window's size draws with it.
  looping 'OutputSize.x > 1000.0 ? 65535 : 0' 200 > "$app/shaders/larger.glsl"
  cat > "$work/larger.sh" << EOF
"$program" &
app=\$!
until grep -q "^External shader larger passed its check" "$log" 2> /dev/null && [ ! -e "$work/user/shader_building.txt" ]; do
  kill -0 \$app 2> /dev/null || break
  sleep 0.1
done
xdotool search --sync --name '^Brakmoor' windowsize 1200 750
wait \$app
EOF
  echo '{"version": 3, "external": "larger"}' > "$work/user/options.json"
  : > "$log"
  app_program=$program
  program="$work/larger.sh"
  run BKM_ORIGINAL_DIR="$work/data" BKM_TEST=1 sh
  program=$app_program
  [ "$status" = 1 ] || fail "larger: status $status, want 1"
  if grep -qxE "$(capped_end larger "$app/shaders/larger.glsl")" "$log"; then
    # Or, on a machine too crowded for its 10 s of own time, ended at the
    # clock's bound with no verdict: the next start judges its mark by that
    # own time (far beyond what its frames take, a freeze; a little beyond,
    # tried once more).
    sized=0
    [ -e "$work/user/shader_drawing.txt" ] || fail "larger: its frame's mark was not left for the next start"
    : > "$log"
    run_until "grep -qE '^External shader larger \\(.*\\)( not used: |: .*tried once more)' '$log'" \
      BKM_ORIGINAL_DIR="$work/data" BKM_TEST=1 $tried_anyway
    grep -qE "^External shader larger \($app/shaders/larger.glsl\)( not used: $overlong \(the verdict|: .*tried once more)" \
      "$log" || fail "larger: the next start did not judge its frame's mark"
  else
    sized=1
    grep -qxE "External shader larger \($app/shaders/larger.glsl\) froze the drawing: a frame drawn with it has not ended in [1-4][0-9]\.[0-9] s\. On this driver it is drawn only in pictures of fewer pixels than 1200x750, its check's being [0-9]+x[0-9]+ \(kept in shader_checks.txt\); the program ends now, with its options saved" \
      "$log" || fail "larger: the watch did not end it with the reason"
    grep -qP "^v[234]\t[0-9a-f]{64}\tfreeze:10\t[0-9]+x[0-9]+\t1200x750\t.*\ta frame drawn with it in a picture of 1200x750 did not end in 10 s$" \
      "$checks" 2> /dev/null || fail "larger: the verdict with its size was not kept"
    used_again="^External shader larger passed its check on this driver before, in a picture of [0-9]*x[0-9]*, and froze it in one of 1200x750: drawn only in pictures of fewer pixels than that"
    : > "$log"
    run_until "grep -q '$used_again' '$log' && [ ! -e '$work/user/shader_building.txt' ]" \
      BKM_ORIGINAL_DIR="$work/data" BKM_TEST=1 $tried_anyway
    ended_while_drawing_heavy || fail "larger, smaller again: status $status, want 0"
    grep -q "$used_again" "$log" || fail "larger, smaller again: it was not used at the window's size"
    grep -q "froze the drawing\|External shader larger (.*) not used" "$log" && fail "larger, smaller again: not drawn"
  fi

  # An end at the clock's bound keeps no size: there is nothing to hold
  # the file back just short of.
  if [ $sized = 1 ]; then
    # Just short of the frozen picture a frame costs nearly what the frozen
    # one did: drawn there, the file stopped the picture and every answer
    # again. It is held back as at the frozen size: the preset draws, the menu
    # opens on the reason, Esc closes it (the picture goes on) and opens it
    # again. The keys are pressed once a shot shows what the last one did.
    mkdir -p "$work/near"
    cat > "$work/near.sh" << EOF
(
  until grep -q "^External shader larger passed its check" "$log" 2> /dev/null && [ ! -e "$work/user/shader_building.txt" ]; do
    kill -0 \$\$ 2> /dev/null || exit
    sleep 0.1
  done
  xdotool search --sync --name '^Brakmoor' windowsize 1200 740
  for stamp in esc1 esc2; do
    until [ -e "$work/\$stamp" ]; do
      kill -0 \$\$ 2> /dev/null || exit
      sleep 0.1
    done
    xdotool key Escape
  done
) &
exec "$program"
EOF
    shot_after() { find "$work/near" -name 't*.png' -newer "$work/$1" | sort | tail -n 1; }
    menu_on() { [ -n "$1" ] && [ "$(pixels "$1" "$panel")" -ge 20000 ]; }
    menu_off() { [ -n "$1" ] && [ "$(pixels "$1" "$panel")" -lt 2000 ]; }
    near_answered() {
      grep -q "^External shader larger is not drawn in a picture of 1184x740: " "$log" || return 1
      [ -e "$work/held" ] || touch "$work/held"
      if [ ! -e "$work/esc1" ]; then
        menu_on "$(shot_after held)" && touch "$work/esc1"
        return 1
      fi
      if [ ! -e "$work/esc2" ]; then
        menu_off "$(shot_after esc1)" && touch "$work/esc2"
        return 1
      fi
      menu_on "$(shot_after esc2)"
    }
    : > "$log"
    app_program=$program
    program="$work/near.sh"
    run_until near_answered BKM_ORIGINAL_DIR="$work/data" BKM_TEST=1 BKM_SHOTS="$work/near" BKM_SHOT_EVERY=0.5 sh
    program=$app_program
    ended_while_drawing_heavy || fail "just short of the frozen size: status $status, want 0 (or the end watch's end)"
    grep -qx "External shader larger is not drawn in a picture of 1184x740: a frame froze in one of 1200x750 (kept in shader_checks.txt), and one of half its pixels or more would take half as long; the preset Soft CRT draws while the picture is that large" \
      "$log" || fail "just short of the frozen size: not held back with the reason"
    [ -e "$work/esc2" ] || fail "just short of the frozen size: Esc did not close the menu, or the picture did not go on"
    grep -q "froze the drawing" "$log" && fail "just short of the frozen size: the drawing froze again"
    grep -qP "^v[234]\t[0-9a-f]{64}\tfreeze:10\t[0-9]+x[0-9]+\t1200x750\t" "$checks" 2> /dev/null ||
      fail "just short of the frozen size: the kept verdict changed"
  fi

  # Frames that grow without end are refused by the check, which draws at
  # frame counts far apart and at the window's size. Their drawing is CPU
  # work under llvmpipe, so a lowered budget of CPU time is reached by the
  # work itself, however busy the machine; the verdict is kept. (A check
  # that a crowded machine keeps from its context is made again.)
  kept_before=0
  for file in frames size; do
    echo "{\"version\": 3, \"external\": \"$file\"}" > "$work/user/options.json"
    until_checked "$file" "grep -qE '^External shader $file \\(.*\\) not used: ' '$log'" BKM_ORIGINAL_DIR="$work/data" BKM_TEST=1 \
      BKM_SHADER_CHECK_SECONDS=4
    [ "$status" = 0 ] || fail "$file: status $status, want 0"
    grep -qxE "External shader $file \($app/shaders/$file.glsl\) not used: its check took more than (4 s of CPU time|512 MB above its size at its start .*)" \
      "$log" || fail "$file: its check did not refuse it: $(grep "^External shader $file" "$log")"
    budget_verdicts=$(grep -cP "^v1\t[0-9a-f]{64}\t(cpu:4|memory:512)\t" "$checks" 2> /dev/null)
    [ "$budget_verdicts" = "$((kept_before + 1))" ] || fail "$file: its verdict was not kept"
    kept_before=$budget_verdicts
  done

  # The slow file, in a run that is no test run: its options are saved.
  echo '{"version": 3, "external": "slow", "fullscreen": false}' > "$work/user/options.json"
  rm -rf "$work/shots"
  mkdir -p "$work/shots"
  refusals=$(grep -cvP '^#|\tok\t' "$checks")
  # The reason is logged at the end of a frame, whose shot may still be
  # written after it, and the menu that tells it opens at the next frame
  # and is drawn from the one after: the third shot written after the
  # reason was logged has the menu open on it.
  told() {
    grep -q "^External shader slow (.*) draws too slowly: " "$log" || return 1
    [ -e "$work/told" ] || touch "$work/told"
    [ "$(find "$work/shots" -name 't*.png' -newer "$work/told" | wc -l)" -ge 3 ]
  }
  : > "$log"
  run_until told BKM_ORIGINAL_DIR="$work/data" BKM_SHOTS="$work/shots" BKM_SHOT_EVERY=0.5
  [ "$status" = 0 ] || fail "slow: status $status, want 0"
  grep -qE "^External shader slow \($app/shaders/slow.glsl\) draws too slowly: [0-9]+ frames in a row took [0-9.]+ s each on average, for over 5 s; the preset Soft CRT draws for the rest of this run, and the next start tries the shader again$" \
    "$log" || fail "slow: not set aside with the reason"
  grep -q "froze the drawing" "$log" && fail "slow: taken for frozen"
  [ "$(grep -cvP '^#|\tok\t' "$checks")" = "$refusals" ] || fail "slow: a verdict against it was kept"
  # The menu that tells it, with its status line, is on a shot of this
  # run (its folder was emptied before it): on a crowded machine that draws
  # a frame a second the status line may be gone again by the third shot
  # after the script saw the reason, so each shot is looked at. (The panel
  # lets the title's picture show through in places.)
  shot=
  for candidate in $(ls "$work"/shots/t*.png 2> /dev/null | sort); do
    [ "$(pixels "$candidate" "$panel")" -ge 20000 ] && [ "$(pixels "$candidate" $status_line)" -ge 30 ] &&
      shot=$candidate && break
  done
  [ -n "$shot" ] || fail "slow: no shot after it was set aside shows the menu's panel with its status line"
  find "$work/shots" -name 't*.png' -newer "$work/told" | grep . > /dev/null || fail "slow: no shot after it was set aside"
  grep -q '"external": *"slow"' "$work/user/options.json" || fail "slow: the options do not keep it for the next start"
  : > "$log"
  run_until 'grep -q "^External shader slow passed its check on this driver before: " "$log"' \
    BKM_ORIGINAL_DIR="$work/data" BKM_TEST=1
  ended_while_drawing_heavy || fail "slow again: status $status, want 0"
  ;;
shader_recheck)
  # The way back from a kept verdict, on the real program: a file that
  # passed its check is then refused by a kept freeze verdict. The menu
  # opens on the reason at the start; choosing the file again there asks
  # whether to check it anew. Moving on leaves the verdict and the choice
  # as they were; confirming checks the file again, and the new verdict
  # replaces the kept one.
  app=$work/app
  mkdir -p "$app/shaders"
  cp "$program" "$app/brakmoor"
  cp -r "$(dirname "$program")/data" "$app/data"
  program=$app/brakmoor
  cp "$(dirname "$0")/../window/shaders/scanline.glsl" "$app/shaders/recheck.glsl"
  checks=$work/user/shader_checks.txt
  building=$work/user/shader_building.txt
  echo '{"version": 3, "external": "recheck"}' > "$work/user/options.json"
  : > "$log"
  run_until "grep -q '^External shader recheck passed its check in ' '$log' && [ ! -e '$building' ]" \
    BKM_ORIGINAL_DIR="$work/data" BKM_TEST=1
  [ "$status" = 0 ] || fail "first check: status $status, want 0"
  # Its verdict made a freeze's, as the watch over the drawing keeps it.
  # (The driver's fields follow the sizes, on a v3 line the cost, and on
  # a v4 line the cost and the build's figures.)
  awk -F'\t' -v OFS='\t' '$3 == "ok" { d = $1 == "v4" ? 10 : $1 == "v3" ? 7 : 6; print "v1", $2, "freeze:10", $d, $(d + 1), $(d + 2), "a frame drawn with it did not end in 10 s"; next } { print }' \
    "$checks" > "$work/checks.txt" && mv "$work/checks.txt" "$checks"
  grep -qP "^v1\t[0-9a-f]{64}\tfreeze:10\t" "$checks" || fail "no kept verdict to go back from"
  kept=$(cat "$checks")
  # Video tab, the CRT effect (Full CRT, the last preset), one step right:
  # the file.
  to_the_file="0:open,0:tabnext,0:down,0:down,0:down,0:down,0:right"
  for confirm in no yes; do
    echo '{"version": 3, "preset": "Full CRT", "external": "recheck"}' > "$work/user/options.json"
    : > "$log"
    if [ $confirm = no ]; then
      # The script's last step is logged as it is sent; the menu answers it
      # at a later frame.
      run_until 'grep -qx "External shader recheck: not checked anew; its kept verdict stands" "$log"' \
        BKM_ORIGINAL_DIR="$work/data" BKM_TEST=1 BKM_MSEQ="$to_the_file,0:down"
    else
      run_until "grep -q '^External shader recheck passed its check in ' '$log' && [ ! -e '$building' ]" \
        BKM_ORIGINAL_DIR="$work/data" BKM_TEST=1 BKM_MSEQ="$to_the_file,0:enter"
    fi
    ended_while_drawing_heavy || fail "confirm $confirm: status $status, want 0 (or the end watch's end)"
    grep -qxE "External shader recheck \($app/shaders/recheck.glsl\) not used: a frame drawn with it did not end in 10 s \(the verdict of an earlier check of this file on this driver, kept in shader_checks.txt\)" \
      "$log" || fail "confirm $confirm: the kept verdict was not used at the start"
    [ "$(grep -c "not used: a frame drawn with it did not end in 10 s (the verdict of an earlier check" "$log")" = 2 ] ||
      fail "confirm $confirm: the file chosen in the menu was not refused by its kept verdict first"
    grep -qx "External shader recheck: the menu asks whether to check it anew" "$log" ||
      fail "confirm $confirm: the menu did not ask"
    if [ $confirm = no ]; then
      grep -qx "External shader recheck: not checked anew; its kept verdict stands" "$log" ||
        fail "not confirmed: the question did not go with the cursor"
      [ "$(cat "$checks")" = "$kept" ] || fail "not confirmed: the verdicts changed"
      grep -q "checked in a process of its own\|checked anew, as asked\|^External shader recheck passed" "$log" &&
        fail "not confirmed: the file was checked or used"
    fi
  done
  # Only the confirmed run checked the file; its pass replaced the freeze.
  [ "$(grep -c "^External shader recheck: checked in a process of its own" "$log")" = 1 ] ||
    fail "confirmed: the file was not checked"
  grep -qx "External shader recheck ($app/shaders/recheck.glsl): checked anew, as asked; its verdict replaces the kept one (a frame drawn with it did not end in 10 s)" \
    "$log" || fail "confirmed: the log does not say it was checked anew"
  grep -qP "^v[234]\t[0-9a-f]{64}\tok\t[0-9]+x[0-9]+\t-\t" "$checks" || fail "confirmed: the pass was not kept"
  grep -q "freeze" "$checks" && fail "confirmed: the freeze verdict is still kept"
  ;;
scores_*)
  # The kept high-score table only gains: the scripts are in a file of
  # their own.
  source "$(dirname "$0")/kept_scores_runs.sh"
  ;;
crowded_freeze)
  # A frame ended at the clock's bound leaves no verdict: its mark is
  # judged at the next start, its program on the same cores beside the same
  # load, by the frame's own time: seconds far beyond what the file's frames
  # take are a freeze; a little beyond, a crowded machine's verdict, and the
  # file is tried once more (or, the machine still crowded, waits for a
  # quieter start). The verdict and the choice stay.
  judged_next() {
    grep -qxE "$capped" "$log" || return 0
    local first_status=$status
    cp "$log" "$work/first.log"
    [ -e "$work/user/shader_drawing.txt" ] || fail "$how: its frame's mark was not left for the next start"
    grep -qP "\t(freeze|crowded):" "$checks" 2> /dev/null && fail "$how: a verdict was kept at the clock's bound"
    : > "$log"
    run_until "grep -qE '^External shader crowded \\(.*\\)( not used: |: .*tried once more)' '$log'" BKM_ORIGINAL_DIR="$work/data" "$@"
    [ "$status" = 0 ] || fail "$how, next start: status $status, want 0"
    grep -qE "^External shader crowded \($app/shaders/crowded.glsl\)( not used: $overlong \(the verdict|: .*tried once more)" \
      "$log" || fail "$how, next start: the frame's mark was not judged by its own time"
    [ -e "$work/user/shader_drawing.txt" ] && fail "$how, next start: the frame's mark was left"
    grep -q '"external": *"crowded"' "$work/user/options.json" || fail "$how, next start: the options lost the choice"
    echo "$how, next start: $(grep -oE "^External shader crowded \(.*\)( not used: .*|: .*tried once more)" "$log" | head -n 1)"
    # The first run's words, for the checks that follow.
    cp "$work/first.log" "$log"
    status=$first_status
  }
  # A file that freezes the first frame of the picture drawn with it (the
  # driver's build is over before: first_frame_freeze), in runs that are
  # no test runs (whose options are saved): drawn on two cores shared with
  # 12 busy loops, and with the software renderer's 8 threads on one core.
  # The watch ends each by itself, at the bound of the frame's own time
  # (10 s) with the verdict kept or, on a machine too crowded to give it
  # that, at the clock's bound (40 s) with none; either way the options are
  # saved by the watch.
  # The threads of the program waiting for each other are its own time.
  app_with_shaders
  checks=$work/user/shader_checks.txt
  endless > "$app/shaders/crowded.glsl"
  froze="External shader crowded \($app/shaders/crowded.glsl\) froze the drawing"
  own="$froze: a frame drawn with it has not ended in [1-4][0-9]\.[0-9] s\. It is not used again on this driver \(kept in shader_checks.txt\); the program ends now, with its options saved"
  capped=$(capped_end crowded "$app/shaders/crowded.glsl")
  for how in loops threads; do
    rm -f "$checks"
    echo '{"version": 3, "external": "crowded", "fullscreen": false}' > "$work/user/options.json"
    : > "$log"
    if [ $how = loops ]; then
      start_busy 12 $loop_cores
      run BKM_ORIGINAL_DIR="$work/data" BKM_FRAMES_FROM_FILE=0 taskset -c $loop_cores
      judged_next BKM_FRAMES_FROM_FILE=0 taskset -c $loop_cores
      stop_busy
    else
      run BKM_ORIGINAL_DIR="$work/data" BKM_FRAMES_FROM_FILE=0 LP_NUM_THREADS=8 taskset -c 0
      judged_next BKM_FRAMES_FROM_FILE=0 LP_NUM_THREADS=8 taskset -c 0
    fi
    echo "$how: $(grep -oE "first draw.*took [0-9.]+ s|has not ended in [0-9.]+ s(, with [0-9.]+ s of its own time)?" "$log" | paste -sd ';')"
    [ "$status" = 1 ] || fail "$how: status $status, want 1"
    grep -qxE "$own|$capped" "$log" || fail "$how: the watch did not end it with the reason"
    grep -qx "The options were saved as they stood before the main thread stopped" "$log" ||
      fail "$how: the options were not saved"
    grep -q '"external": *"crowded"' "$work/user/options.json" || fail "$how: the saved options lost the choice"
    grep -qxE "$capped" "$log" && continue
    grep -qP "^v1\t[0-9a-f]{64}\tfreeze:10\t.*\ta frame drawn with it did not end in 10 s$" "$checks" 2> /dev/null ||
      fail "$how: the verdict was not kept"
    [ -e "$work/user/shader_drawing.txt" ] && fail "$how: the frame's mark outlived its verdict"
  done
  ;;
first_frame_freeze)
  # A file that passes its check and freezes the first frame of the
  # picture drawn with it (its frame counts are none of the check's). The
  # driver's build of the program is over before that frame: the program
  # draws it once aside just after its build, at a frame count the check
  # drew, given what the check measured of that draw on top of the bound.
  # The picture's first frame has the bounds of any frame (the
  # own time's, lowered here to 2 s, and four times that by the clock),
  # nothing more. The program ends itself with the verdict kept, neither
  # the build's marker nor the frame's mark left behind; the options keep
  # the choice, and the next start refuses the file with the one reason.
  # Ended at the clock's bound (a crowded machine), it keeps no verdict and
  # leaves the frame's mark, which the next start judges by the frame's own
  # time: far beyond the file's usual, refused; a little beyond, tried once
  # more (or left for a quieter start, the machine still crowded). Beside
  # busy loops the same file is crowded_freeze's.
  app_with_shaders
  checks=$work/user/shader_checks.txt
  endless > "$app/shaders/first.glsl"
  echo '{"version": 3, "external": "first", "fullscreen": false}' > "$work/user/options.json"
  first_run="BKM_ORIGINAL_DIR=$work/data BKM_TEST=1 BKM_FRAMES_FROM_FILE=0 BKM_DRAW_WATCH_SECONDS=2"
  run env $first_run
  froze="External shader first \($app/shaders/first.glsl\) froze the drawing"
  [ "$status" = 1 ] || fail "status $status, want 1"
  grep -qE "^External shader first: its first draw, made aside while the picture went on, took [0-9]+\.[0-9] s$" \
    "$log" || fail "it was not drawn once aside before the picture's frames"
  capped=$(capped_end first "$app/shaders/first.glsl")
  grep -qxE "$froze: a frame drawn with it has not ended in [2-7]\.[0-9] s\. It is not used again on this driver \(kept in shader_checks.txt\); the program ends now, with its options saved|$capped" \
    "$log" || fail "the watch did not end the picture's first frame at its bounds with the reason"
  echo "ended: $(grep -oE "first draw.*took [0-9.]+ s|has not ended in [0-9.]+ s(, with [0-9.]+ s of its own time)?" "$log" | paste -sd ';')"
  [ -e "$work/user/shader_building.txt" ] && fail "the build's marker outlived the frame"
  if grep -qxE "$capped" "$log"; then
    [ -e "$work/user/shader_drawing.txt" ] || fail "the frame's mark was not left for the next start"
  else
    [ -e "$work/user/shader_drawing.txt" ] && fail "the frame's mark outlived the verdict"
  fi
  grep -q '"external": *"first"' "$work/user/options.json" || fail "the saved options lost the choice"
  : > "$log"
  run_until "grep -qE '^External shader first \(.*\)( not used: |: .*tried once more)' '$log'" env $first_run
  grep -q "building it" "$log" && fail "next start: a build was blamed"
  grep -qE "^External shader first \($app/shaders/first.glsl\)( not used: (a frame drawn with it did not end in [0-9]+ s|$overlong) \(the verdict of an earlier check of this file on this driver, kept in shader_checks.txt\)|: the last run ended .* at an earlier start(; tried once more, and should a frame drawn with it not end again, it is not used again|, and the machine is still crowded .*: not used at this start, and tried once more at a start on a quieter machine))$" \
    "$log" || fail "next start: the file was not refused with the reason, nor tried once more, nor left for a quieter start"

  # A player who quits the still picture: at each start that draws the
  # file, SIGTERM 5.5 s into the picture's first frame with it (the
  # scenario's time, counted from the first draw's line, logged just
  # before that frame begins). A run that is no test run, so that the
  # options are saved as a player's are. The end watch ends it 5 s later,
  # or the frame watch at its bound (10 s of the frame's own time) should
  # that come first. Either way the next start refuses the file with the
  # reason while the choice waits in the options, and blames no build: the
  # frame had far over 3 times what the file's frames take (its check's
  # few milliseconds), over 2 s of its own time. Only a frame that a
  # crowded machine gave 2 s of its own time or less may have the file
  # tried again (the next start says the time), and that start is played
  # the same way: a second such frame is a freeze.
  rm -f "$checks"
  mark=$work/user/shader_drawing.txt
  building=$work/user/shader_building.txt
  echo '{"version": 3, "external": "first", "fullscreen": false}' > "$work/user/options.json"
  began="^External shader first: its first draw, made aside while the picture went on, took "
  refused="^External shader first \\($app/shaders/first.glsl\\) not used: "
  left="^External shader first .*not used at this start"
  cat > "$work/quit.sh" << EOF
"$program" &
app=\$!
until grep -qE "$began|$refused|$left" "$log" 2> /dev/null; do
  kill -0 \$app 2> /dev/null || exit 3
  sleep 0.1
done
if grep -qE "$began" "$log"; then
  sleep 5.5
else
  # Not drawn: the menu that opens on the reason is shot first.
  until ls "$work"/shots/t*.png > /dev/null 2>&1; do
    kill -0 \$app 2> /dev/null || break
    sleep 0.1
  done
fi
kill -TERM \$app
wait \$app
EOF
  # A start that tries the file once more does so however crowded the
  # machine (other suites may crowd it for good): it is quit the same way.
  quit_run=(BKM_ORIGINAL_DIR="$work/data" BKM_FRAMES_FROM_FILE=0 BKM_SHOTS="$work/shots" BKM_SHOT_EVERY=0.5 $tried_anyway sh)
  ended="^External shader first: the last run ended( as asked \(SIGTERM\))? in a frame drawn with it in a picture of [0-9]+x[0-9]+, after [0-9]+\.[0-9] s \(([0-9]+\.[0-9]) s of its own time(; a frame of it takes about [0-9.]+ s there)?\); "
  own_froze="$froze: a frame drawn with it has not ended in [0-9]+\.[0-9] s\. It is not used again on this driver \(kept in shader_checks.txt\); the program ends now, with its options saved"
  app_program=$program
  program="$work/quit.sh"
  drawn=0
  refused_at=0
  must_refuse=
  quit_by=
  for start in 1 2 3 4 5; do
    : > "$log"
    rm -rf "$work/shots"
    mkdir -p "$work/shots"
    run "${quit_run[@]}"
    [ "$status" = 3 ] && { fail "start $start: the program ended before the file was drawn or refused"; break; }
    # What this start made of the frame the last one was quit in.
    own=$(sed -nE "s/$ended.*/\\2/p" "$log" | head -n 1)
    [ "$quit_by" = end ] && [ -z "$own" ] && fail "start $start: the mark of the frame quit was not judged"
    quit_by=
    [ -n "$own" ] && echo "start $start: the last run was quit $(grep -oE 'after [0-9.]+ s \([0-9.]+ s of its own time' "$log" | head -n 1)"
    [ -n "$own" ] && [ "$(echo "$own > 2.0" | bc)" = 1 ] && must_refuse="a frame quit after $own s of its own time"
    if [ -n "$must_refuse" ] && ! grep -qE "$refused" "$log"; then
      fail "start $start: the file was not refused after $must_refuse: $(grep '^External shader first' "$log" | head -n 3)"
      break
    fi
    if grep -qE "$began" "$log"; then
      drawn=$((drawn + 1))
      [ "$status" = 1 ] || fail "start $start, drawn: status $status, want 1"
      if grep -qxE "$own_froze" "$log"; then
        echo "start $start: drawn; the frame watch ended it first, at its bound"
        must_refuse="the frame watch's verdict"
        quit_by=watch
        [ -e "$mark" ] && fail "start $start: the frame's mark outlived the verdict"
      elif grep -qE "$(end_watch_reason SIGTERM)" "$log"; then
        echo "start $start: drawn; the end watch ended it 5 s after SIGTERM"
        quit_by=end
        grep -qP "\tSIGTERM$" "$mark" 2> /dev/null || fail "start $start: the frame's mark does not say SIGTERM was asked"
      else
        fail "start $start: the program did not end by the end watch nor by the frame watch"
      fi
      [ -e "$building" ] && fail "start $start: the build's marker was left behind"
      grep -q '"external": *"first"' "$work/user/options.json" || fail "start $start: the saved options lost the choice"
      continue
    fi
    if grep -qE "$refused" "$log"; then
      refused_at=$start
      [ $drawn -ge 1 ] || fail "start $start: refused before it was drawn"
      [ "$status" = 0 ] || fail "start $start, refused: status $status, want 0"
      [ -z "$own" ] || grep -qE "${ended}it is not used until it is chosen again and checked anew \(kept in shader_checks.txt\)$" "$log" ||
        fail "start $start: the frame quit was not judged a freeze"
      grep -qxE "External shader first \($app/shaders/first.glsl\) not used: a frame drawn with it (did not end in 10 s|had not ended after [0-9]+\.[0-9] s of its own time, over 3 times what its frames take|did not end in [0-9]+ s (on a crowded machine|, beyond what its frames take), twice) \(the verdict of an earlier check of this file on this driver, kept in shader_checks.txt\)" \
        "$log" || fail "start $start: the file was not refused with the reason: $(grep -E "$refused" "$log")"
      grep -q "building it" "$log" && fail "start $start: a build was blamed"
      grep -q "passed its check" "$log" && fail "start $start: the file was used"
      [ -e "$building" ] && fail "start $start: a build marker stands"
      [ -e "$mark" ] && fail "start $start: the mark was left"
      grep -q '"external": *"first"' "$work/user/options.json" || fail "start $start: the choice does not wait in the options"
      shot=$(ls "$work"/shots/t*.png 2> /dev/null | sort | head -n 1)
      if [ -s "$shot" ]; then
        expect_colour "$shot" "the menu's panel" "$panel" 50000
        expect_colour "$shot" "the menu's status line" $status_line 30
      else
        fail "start $start: no shot of the menu"
      fi
      break
    fi
    echo "start $start: neither drawn nor refused: $(grep '^External shader first' "$log" | head -n 2)"
  done
  program=$app_program
  [ $refused_at -gt 0 ] || fail "the file was not refused within five starts"
  echo "drawn at $drawn start(s), refused at start $refused_at"
  ;;
freeze_ended)
  # The same file, its program ended from outside inside the frozen frame
  # (the frame's mark on the disk from 2 s into it): by SIGTERM, which the
  # end watch carries out 5 s later as the main thread does not come back,
  # by the window closed as a window manager closes it (close_window),
  # which the program sees in the frozen frame and takes as SIGTERM, and by
  # SIGKILL. However the run ended, the frame's own time decides:
  # after SIGTERM it had some 7 s where a frame of the file takes a few
  # milliseconds, a freeze: the next start refuses the file with the
  # reason, the choice waiting in the options. Killed once its mark is
  # there, it had about 2 s: over them a freeze too, under them beyond its
  # usual, and it is tried once more. On a machine crowded by other suites
  # either may give the frame too little own time for more than a crowded
  # end, and an end with half a second of it or less, asked or not, is no
  # verdict.
  app_with_shaders
  checks=$work/user/shader_checks.txt
  mark=$work/user/shader_drawing.txt
  freezing > "$app/shaders/freeze.glsl"
  for sig in TERM CLOSE KILL; do
    rm -f "$checks" "$mark"
    echo '{"version": 3, "external": "freeze"}' > "$work/user/options.json"
    end_it="kill -$sig \$app"
    [ $sig = CLOSE ] && end_it="\"$CLOSE_WINDOW\" \$(xdotool search --onlyvisible --name '^Brakmoor' | head -n 1)"
    cat > "$work/ended.sh" << EOF
"$program" &
app=\$!
until [ -e "$mark" ]; do
  kill -0 \$app 2> /dev/null || exit 3
  # Not used at this start: no frame of it will leave the mark.
  if grep -q "^External shader freeze.* not used" "$log" 2> /dev/null; then
    kill \$app
    wait \$app
    exit 4
  fi
  sleep 0.1
done
$end_it
wait \$app
EOF
    : > "$log"
    app_program=$program
    program="$work/ended.sh"
    run BKM_ORIGINAL_DIR="$work/data" BKM_TEST=1 sh
    program=$app_program
    want=1
    [ $sig = KILL ] && want=137
    [ "$status" = $want ] || fail "$sig: status $status, want $want"
    [ -e "$mark" ] || fail "$sig: the frame's mark did not outlive the program"
    grep -q "froze the drawing" "$log" && fail "$sig: the watch came to its verdict before the end"
    if [ $sig = CLOSE ]; then
      grep -qE "$(end_watch_reason "window closed")" "$log" ||
        fail "$sig: the end watch did not end the program for the closed window"
      grep -qP "\twindow closed$" "$mark" || fail "$sig: the frame's mark does not say the window was closed"
    fi
    grep -q '"external": *"freeze"' "$work/user/options.json" || fail "$sig: the options lost the choice"
    : > "$log"
    mark_said="External shader freeze: the last run ended( as asked \((SIGTERM|window closed)\))? in a frame drawn with it in a picture of [0-9]+x[0-9]+, after [0-9]+\.[0-9] s \([0-9]+\.[0-9] s of its own time(; a frame of it takes about [0-9.]+ s there)?\)"
    crowded_end="$mark_said; it is tried once more( at a start on a quieter machine|, and a second such frame keeps it out) \(kept in shader_checks.txt\)"
    nothing="$mark_said; that is no verdict on it"
    run_until "grep -qE '^External shader freeze \(.*\) not used: |^$crowded_end|^$nothing' '$log'" \
      BKM_ORIGINAL_DIR="$work/data" BKM_TEST=1
    own=$(grep -oE 'after [0-9.]+ s \([0-9.]+ s of its own time' "$log" | head -n 1)
    if grep -qxE "$crowded_end|$nothing" "$log"; then
      echo "$sig: $own: $(grep -oE 'tried once more.*|no verdict' "$log" | head -n 1)"
      [ $sig != KILL ] && ! grep -qE "\(([0-1]\.[0-9]|2\.0) s of its own time" "$log" &&
        fail "$sig, next start: a frame of over 2 s of its own time was not judged a freeze"
      grep -qxE "$nothing" "$log" && grep -q "a frame of it takes about" "$log" &&
        ! grep -qE "\(0\.[0-5] s of its own time" "$log" &&
        fail "$sig, next start: an end in a frame beyond its usual was no verdict"
      grep -qxE "$crowded_end" "$log" && ! grep -qP "\tcrowded:[0-9]+\t" "$checks" &&
        fail "$sig, next start: the crowded end was not kept"
      continue
    fi
    echo "$sig: $own: refused"
    [ "$status" = 0 ] || fail "$sig, next start: status $status, want 0"
    grep -qxE "$mark_said; it is not used until it is chosen again and checked anew \(kept in shader_checks.txt\)" \
      "$log" || fail "$sig, next start: the mark was not read"
    grep -qxE "External shader freeze \($app/shaders/freeze.glsl\) not used: (a frame drawn with it had not ended after [0-9]+\.[0-9] s of its own time, over 3 times what its frames take|a frame drawn with it did not end in 10 s) \(the verdict of an earlier check of this file on this driver, kept in shader_checks.txt\)" \
      "$log" || fail "$sig, next start: the file was not refused with the reason"
    grep -q "passed its check\|checked in a process of its own" "$log" && fail "$sig, next start: the file was used"
    grep -q '"external": *"freeze"' "$work/user/options.json" || fail "$sig, next start: the choice does not wait"
    [ -e "$mark" ] && fail "$sig, next start: the mark was left"
  done
  ;;
drawing_held)
  # What holds up a frame drawn with an external shader but is none of the
  # shader's own time keeps no verdict against the file, and the drawing
  # goes on afterwards. With the watch's bound lowered to 2 s, each hold
  # lasts three times that: the X server stopped, the window hidden (with a
  # driver whose swap waits while it is, a stand-in), a screenshot whose
  # fsync is slow (a stand-in); then a heavy file drawn on two cores
  # crowded by busy loops, its frames taking longer than the bound by the
  # clock.
  app_with_shaders
  cp "$(dirname "$0")/../window/shaders/crt-geom-mini.glsl" "$app/shaders/crt.glsl"
  checks=$work/user/shader_checks.txt
  hold=6
  echo '{"version": 3, "external": "crt"}' > "$work/user/options.json"
  # The steps run on the program's display, beside the program, and end it
  # with SIGTERM; the run's status is the program's. Each hold is followed
  # by two shots taken after it: the drawing goes on.
  cat > "$work/steps.sh" << 'STEPS'
LD_PRELOAD=$STAND_IN ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0 "$PROGRAM" &
app=$!
await() {
  until eval "$1"; do
    kill -0 $app 2> /dev/null || { echo "steps: the program ended while waiting for: $1"; exit 3; }
    sleep 0.1
  done
}
drawing_on() {
  touch "$WORK/mark"
  await '[ "$(find "$WORK/shots" -name "t*.png" -newer "$WORK/mark" | wc -l)" -ge 2 ]'
}
await 'grep -q "^External shader crt passed its check" "$LOG" && [ ! -e "$WORK/user/shader_building.txt" ]'
drawing_on
if [ "$OWN_DISPLAY" = 1 ]; then
  echo "steps: the X server stops"
  xvfb=$(pgrep -f "^Xvfb $DISPLAY( |\$)")
  kill -STOP $xvfb
  sleep $HOLD
  kill -CONT $xvfb
  drawing_on
fi
echo "steps: the window is hidden"
window=$(xdotool search --onlyvisible --name '^Brakmoor' | head -n 1)
xdotool windowunmap "$window"
sleep $HOLD
xdotool windowmap "$window"
drawing_on
echo "steps: a shot's fsync is held"
touch "$WORK/hold_sync"
await '[ ! -e "$WORK/hold_sync" ]'
drawing_on
echo "steps: done"
kill -TERM $app
wait $app
STEPS
  own_display=0
  [ ${#display[@]} -gt 0 ] && own_display=1
  : > "$log"
  app_program=$program
  program=$work/steps.sh
  run BKM_ORIGINAL_DIR="$work/data" BKM_TEST=1 BKM_DRAW_WATCH_SECONDS=2 BKM_SHOTS="$work/shots" BKM_SHOT_EVERY=0.5 \
    BKM_HOLD_HIDDEN_SWAP=1 BKM_HOLD_SYNC="$work/hold_sync:$work/shots:$hold" STAND_IN="$DISPLAY_STAND_IN" \
    PROGRAM="$app_program" WORK="$work" LOG="$log" HOLD=$hold OWN_DISPLAY=$own_display sh
  program=$app_program
  [ "$status" = 0 ] || fail "holds: status $status, want 0"
  grep -qx "steps: done" "$work/out.txt" || fail "holds: the steps did not finish"
  grep -qxE "display stand-in: an fsync held for $hold s: $work/shots/t[0-9]+\.png\..*\.tmp" "$work/out.txt" ||
    fail "holds: no shot's fsync was held"
  grep -q "froze the drawing" "$log" && fail "holds: a frame was taken for frozen"
  grep -qP "\tfreeze:" "$checks" 2> /dev/null && fail "holds: a freeze verdict was kept"
  grep -qP "^v[1-4]\t[0-9a-f]{64}\tok\t" "$checks" 2> /dev/null || fail "holds: the file's check was not kept"
  [ -z "$(temp_files_in "$work/shots")" ] || fail "holds: a shot's temporary file was left: $(temp_files_in "$work/shots")"

  # The heavy file: once it draws, busy loops crowd the program's two
  # cores until four shots have been taken since (four frames at least).
  looping 1500 > "$app/shaders/heavy.glsl"
  echo '{"version": 3, "external": "heavy"}' > "$work/user/options.json"
  rm -rf "$work/shots" "$work/loops_on"
  mkdir -p "$work/shots"
  crowded_frames() {
    if [ ! -e "$work/loops_on" ]; then
      grep -q "^External shader heavy passed its check" "$log" && [ ! -e "$work/user/shader_building.txt" ] &&
        files_at_least 1 "$work/shots/t*.png" || return 1
      start_busy 12 $loop_cores
      touch "$work/loops_on"
      return 1
    fi
    [ "$(find "$work/shots" -name 't*.png' -newer "$work/loops_on" | wc -l)" -ge 4 ]
  }
  : > "$log"
  run_until crowded_frames BKM_ORIGINAL_DIR="$work/data" BKM_TEST=1 BKM_DRAW_WATCH_SECONDS=2 BKM_SHOTS="$work/shots" \
    BKM_SHOT_EVERY=0.5 taskset -c $loop_cores
  stop_busy
  # The SIGTERM may find the main thread in a heavy frame drawn out by the
  # loops: the end watch then ends it within seconds, with 1. On a machine
  # other work crowds as well, a frame may reach the clock's bound (four
  # times the lowered 2 s) with little of its own time: the watch ends the
  # run with 1 and keeps no verdict. Never a freeze of the file's own.
  crowded_end="^$(capped_end heavy "$app/shaders/heavy.glsl")\$"
  case $status in
  0) ;;
  1) grep -qE "$(end_watch_reason SIGTERM)" "$log" || grep -qE "$crowded_end" "$log" ||
    fail "heavy: status 1 without the end watch's reason" ;;
  *) fail "heavy: status $status, want 0 or 1" ;;
  esac
  grep -q "froze the drawing" "$log" && fail "heavy: a frame was taken for frozen"
  grep -qP "\t(freeze|crowded):" "$checks" 2> /dev/null && fail "heavy: a verdict was kept"
  ;;
first_game)
  # The guide's first game (docs/playing.md, "Your first game"), its keys
  # sent to the window as a player presses them, the keyboard playing as
  # in a player's run (BKM_PLAYER_INPUT): on the title, fire (Ctrl) brings
  # up the player count, where the key 1, or 2 on the keypad, goes on to
  # the world map with one or two players. The player count is seen in a
  # shot asked for as it first shows (m00.png), the map in a save to slot
  # 1 made there through the menu: a state on the map (split_map $FF at
  # $1FE) with the players chosen ($0000 or $FFFF at $1B4). Ctrl is pressed
  # again and again until the player count shows (the title takes fire
  # only as a press, and only once it is there); the number is held down
  # until the save is there, so that a crowded machine cannot take its
  # press and its release in one VBL.
  #
  # The game for one goes on to its mission. On the map the pointer starts
  # 4 lines under box 6 and moves a line a VBL: Up held with Ctrl enters
  # the box and chooses it, whatever the machine's pace, and the shop's
  # first frame is shot (m01.png). The shop's pointer stops at its edges:
  # Up and Left held put it on the first weapon, which a new game's money
  # pays for; Down and Right held put it on EXIT. Fire on each, over and
  # over (buying the weapon again does nothing, nor does EXIT before it),
  # until the mission's first frame is shot (m02.png, at its screen kind).
  command -v xdotool > /dev/null || fail "xdotool is needed for this test"
  slot1=$work/user/saves/slot1.bkms
  # xdotool on the program's X server, the program's window focused.
  on_programs_display() {
    local pid
    pid=$(cat "$work/pid" 2> /dev/null) || return 1
    env $(tr '\0' '\n' 2> /dev/null < "/proc/$pid/environ" | grep -E '^(DISPLAY|XAUTHORITY)=') \
      xdotool "$@" > /dev/null 2>&1
  }
  press() { on_programs_display search --name '^Brakmoor' windowfocus keydown "$@"; }
  # The shop's round, in looks: to the weapon, fire, to EXIT, fire. The
  # pointer goes 4 pixels a VBL, some 60 VBLs from the weapon to EXIT; a
  # crowded machine may run fewer VBLs in a hold than that, so each round
  # holds the arrows a second longer than the one before.
  shop_round() {
    local hold=$((12 + 5 * rounds))
    case $looks in
    0) press Up Left ;;
    $hold) on_programs_display keyup Up Left && press Control_L ;;
    $((hold + 2))) on_programs_display keyup Control_L && press Down Right ;;
    $((2 * hold + 2))) on_programs_display keyup Down Right && press Control_L ;;
    $((2 * hold + 4))) on_programs_display keyup Control_L ;;
    esac
    looks=$((looks + 1))
    [ $looks -lt $((2 * hold + 6)) ] || looks=0 rounds=$((rounds + 1))
  }
  # The keys, one step a look (until_then looks every 0.2 s); true once the
  # game has got as far as the row goes.
  first_game_keys() {
    if [ ! -e "$work/shots/m00.png" ]; then
      looks=$((looks + 1))
      case $((looks % 5)) in
      1) press Control_L ;;
      3) on_programs_display keyup Control_L ;;
      esac
    elif [ $stage = count ]; then
      on_programs_display keyup Control_L && press "$number" && stage=saving
    elif [ $stage = saving ]; then
      [ -s "$slot1" ] && "$probe" "$slot1" 1FE > /dev/null 2>&1 || return 1
      on_programs_display keyup "$number"
      [ "$to_mission" = yes ] || return 0
      stage=map
    elif [ $stage = map ]; then
      # The menu that made the save closed: the keys are the game's again.
      grep -q "^menu script: close$" "$log" && press Control_L Up && stage=choosing
    elif [ $stage = choosing ]; then
      [ -e "$work/shots/m01.png" ] || return 1
      on_programs_display keyup Up Control_L
      looks=0 rounds=0 stage=shop
    elif [ -e "$work/shots/m02.png" ]; then
      on_programs_display keyup Up Down Left Right Control_L
      return 0
    else
      shop_round
    fi
    return 1
  }
  for row in "1 0000 one yes" "KP_2 FFFF two no"; do
    read -r number flag players to_mission <<< "$row"
    rm -rf "$work/shots" "$slot1"
    mkdir -p "$work/shots"
    : > "$log"
    looks=0 stage=count
    run_until first_game_keys BKM_ORIGINAL_DIR="$work/data" BKM_TEST=1 BKM_PLAYER_INPUT=1 BKM_SHOTS="$work/shots" \
      BKM_MSEQ="players+0:shot,map+1:open,map+1.1:down,map+1.2:down,map+1.3:enter,map+1.4:close,shop+0:shot,game+0:shot"
    [ "$status" = 0 ] || fail "$number: status $status, want 0"
    [ -s "$work/shots/m00.png" ] || fail "$number: the player count was not shot"
    words=$("$probe" "$slot1" 1FE 1B4) || { fail "$number: no save on the map"; continue; }
    read -r split count <<< "$(echo $words)"
    [ "${split:0:2}" = FF ] || fail "$number: the save was not made on the map (split_map $split)"
    [ "$count" = "$flag" ] || fail "$number: two_player_flag $count, want $flag ($players)"
    grep -q "Emulation ERROR" "$log" && fail "$number: the game reported an error"
    [ "$to_mission" = yes ] || continue
    grep -q "^menu script: shot m01.png$" "$log" || fail "$number: the shop was not shot"
    grep -q "^menu script: shot m02.png$" "$log" || fail "$number: the mission's first frame was not shot"
  done
  ;;
drawing_alive)
  # Two copies of the program sharing a user folder: the first draws a long
  # frame (each watched frame drawn 8 s longer, BKM_DRAW_SLEEP) and is
  # stopped once its mark is on the disk, still holding it; the second,
  # started then, finds the mark held, says so, and leaves it and the file
  # alone: no verdict kept, the mark as the first wrote it, and the file
  # used. Once the first has died, the mark is a dead run's.
  app_with_shaders
  cp "$(dirname "$0")/../window/shaders/crt-geom-mini.glsl" "$app/shaders/crt.glsl"
  checks=$work/user/shader_checks.txt
  mark=$work/user/shader_drawing.txt
  echo '{"version": 3, "external": "crt", "fullscreen": false}' > "$work/user/options.json"
  alive="External shader crt: another copy of the program is drawing a long frame with it (its mark $mark is held): that is no verdict, and the mark is left to it"
  cat > "$work/two.sh" << EOF
BKM_DRAW_SLEEP=8000 "$program" &
first=\$!
until [ -e "$mark" ]; do kill -0 \$first 2> /dev/null || exit 3; sleep 0.1; done
kill -STOP \$first
cp "$mark" "$work/mark.before"
cp "$checks" "$work/checks.before"
env -u BKM_DRAW_SLEEP "$program" > "$work/second.txt" 2>&1 &
second=\$!
until grep -q "^External shader crt passed its check on this driver before" "$log"; do
  kill -0 \$second 2> /dev/null || break
  sleep 0.1
done
kill -TERM \$second
wait \$second
echo "second: \$?"
cp "$mark" "$work/mark.after"
kill -KILL \$first
kill -CONT \$first
wait \$first
EOF
  : > "$log"
  app_program=$program
  program="$work/two.sh"
  run BKM_ORIGINAL_DIR="$work/data" BKM_TEST=1 sh
  program=$app_program
  [ "$status" = 137 ] || fail "the first: status $status, want 137 (killed)"
  # A crowded machine may keep the second's orderly end past the end
  # watch's 5 s: that is an end as asked all the same.
  grep -qx "second: 0" "$work/out.txt" ||
    { grep -qx "second: 1" "$work/out.txt" && grep -qE "$(end_watch_reason SIGTERM)" "$log"; } ||
    fail "the second: $(grep second: "$work/out.txt")"
  grep -qxF "$alive" "$log" || fail "the second did not leave the live mark alone"
  cmp -s "$work/mark.before" "$work/mark.after" || fail "the second touched the live mark"
  cmp -s "$work/checks.before" "$checks" || fail "the second kept a verdict"
  grep -q "^External shader crt (.*) not used" "$log" && fail "the second did not use the file"
  [ "$(grep -c "^External shader crt passed its check on this driver before" "$log")" = 1 ] ||
    fail "the second did not use the file"
  # Its holder dead, the mark is the last run's.
  : > "$log"
  run_until "grep -q '^External shader crt: the last run ended' '$log'" BKM_ORIGINAL_DIR="$work/data" BKM_TEST=1
  [ -e "$mark" ] && fail "the dead run's mark was left"
  ;;
heavy_killed)
  # A good heavy file whose frames busy loops on the program's two cores
  # draw out, its program ended from outside inside such a frame (once the
  # frame's mark is on the disk, 2 s into it) twice in a row: by SIGKILL,
  # then by the X display lost as a window manager's force-quit loses it
  # (close_window --kill). Each frame had its own time within a few times
  # what the file's frames take: no evidence against the file, however
  # crowded the machine and whatever the start before kept, so each next
  # start says so and keeps no verdict, and the last, on a quiet machine,
  # draws with the file.
  app_with_shaders
  checks=$work/user/shader_checks.txt
  mark=$work/user/shader_drawing.txt
  looping 3000 > "$app/shaders/heavy.glsl"
  echo '{"version": 3, "external": "heavy", "fullscreen": false}' > "$work/user/options.json"
  nothing="External shader heavy: the last run ended( as asked \(display lost\))? in a frame drawn with it in a picture of [0-9]+x[0-9]+, after [0-9]+\.[0-9] s \([0-9]+\.[0-9] s of its own time; a frame of it takes about [0-9.]+ s there\); that is no verdict on it"
  app_program=$program
  for how in KILL LOST; do
    end_it="kill -KILL \$app"
    [ $how = LOST ] && end_it="\"$CLOSE_WINDOW\" --kill \$(xdotool search --onlyvisible --name '^Brakmoor' | head -n 1)"
    cat > "$work/killed.sh" << EOF
taskset -c $loop_cores "$app_program" &
app=\$!
until grep -q "^External shader heavy passed its check" "$log" 2> /dev/null && [ ! -e "$work/user/shader_building.txt" ]; do
  kill -0 \$app 2> /dev/null || exit 3
  sleep 0.1
done
loops=
for i in \$(seq 12); do
  taskset -c $loop_cores sh -c 'while :; do :; done' &
  loops="\$loops \$!"
done
until [ -e "$mark" ]; do
  kill -0 \$app 2> /dev/null || break
  sleep 0.1
done
$end_it
wait \$app
status=\$?
kill \$loops
exit \$status
EOF
    : > "$log"
    program="$work/killed.sh"
    run BKM_ORIGINAL_DIR="$work/data" BKM_TEST=1 sh
    program=$app_program
    want=137
    [ $how = LOST ] && want=1
    [ "$status" = $want ] || fail "$how: status $status, want $want"
    [ -e "$mark" ] || fail "$how: the frame's mark did not outlive the program"
    [ $how = LOST ] && ! grep -qP "\tdisplay lost$" "$mark" && fail "$how: the frame's mark does not say the display was lost"
    echo "$how: $(cut -f7-9,12 "$mark" | tr '\t' ' ')"
    [ $how = LOST ] && ! grep -qxE "$nothing" "$log" &&
      fail "the start after SIGKILL kept a verdict: $(grep "^External shader heavy: the last run" "$log")"
  done
  : > "$log"
  run_until "grep -qE '^External shader heavy( \(.*\))? (not used|passed its check)' '$log'" BKM_ORIGINAL_DIR="$work/data" \
    BKM_TEST=1
  grep -qxE "$nothing" "$log" ||
    fail "quiet start: the display's loss was not judged as no verdict: $(grep "^External shader heavy: the last run" "$log")"
  grep -q "^External shader heavy passed its check" "$log" || fail "quiet start: the file was not used"
  grep -qE "^External shader heavy \(.*\) not used" "$log" && fail "quiet start: the file was refused"
  grep -qP "\t(crowded|freeze):" "$checks" 2> /dev/null && fail "a verdict was kept against the file"
  [ -e "$mark" ] && fail "quiet start: the mark was left"
  ;;
*)
  echo "unknown script $script"
  exit 2
  ;;
esac

[ $failures -eq 0 ] || exit 1
echo "script $script passed"
