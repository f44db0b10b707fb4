# The scores_* scripts of scripts_test.sh, sourced by it with its helpers:
# the high-score table kept in high_scores.bin only gains.
#
# Each plays the ends of whole games from the world map that a first run
# saved: that state given one life and a score (state_poke), the autopilot
# plays mission 6 until the life is lost and types a name at the entry
# (BKM_AUTONAME), and the run is asked to quit once the name is in the kept
# file. Each script ends with the kept table, and the table of the next
# start (read from a save on its map), equal to the first start's table
# with every entry that qualified put in as the game puts one in; and the
# data file with its bytes and time unchanged.

data=$work/data
kept=$work/user/high_scores.bin
saves=$work/user/saves
slot1=$saves/slot1.bkms
poke=$(dirname "$probe")/state_poke

# The data folder as it was, to see that no run changes it.
remember_data() {
  cp -r "$data" "$work/data.copy"
  data_times=$(stat -c '%n %Y %s' "$data"/*)
}
data_unchanged() {
  [ "$(stat -c '%n %Y %s' "$data"/*)" = "$data_times" ] || fail "a data file's time or size changed"
  diff -r -q "$data" "$work/data.copy" > /dev/null || fail "a data file was changed"
}

# A table of 254 bytes as the game writes it to its disk (eight names of
# 22 bytes, then eight scores), one line a line: the name (up to its zero,
# without the spaces after it), "|", the score.
table_lines_of() {
  local file=$1 i name score
  for i in 0 1 2 3 4 5 6 7; do
    name=$(tail -c +$((22 * i + 1)) "$file" 2> /dev/null | head -c 20 | tr '\0' '\n' | head -n 1 | sed 's/ *$//')
    score=$(od -An -tu4 --endian=big -j $((222 + 4 * i)) -N 4 "$file" 2> /dev/null | tr -d ' ')
    echo "$name|$score"
  done
}

# The same table in a machine state's RAM: the names from $3094, the
# scores from $170.
ram_table_of() {
  local words
  words=$("$probe" "$1" $(for ((a = 0x3094; a < 0x3172; a += 2)); do printf '%X ' $a; done) \
    $(for ((a = 0x170; a < 0x190; a += 2)); do printf '%X ' $a; done)) || { echo "unreadable state $1"; return; }
  printf "$(echo $words | sed 's/[0-9A-F][0-9A-F]/\\x&/g; s/ //g')" > "$work/ram_table.bin"
  table_lines_of "$work/ram_table.bin"
}

# The kept table's line of a name ("NAME|SCORE"), or nothing.
kept_entry() { table_lines_of "$kept" | grep "^$1|"; }
kept_has() { [ -n "$(kept_entry "$1")" ]; }

# The table with each entry ("NAME|SCORE") put in as the game puts in a
# score: before the first line whose score is lower, the last line
# dropping out.
#   with_entries <table> <entry>...
with_entries() {
  local table=$1
  shift
  { echo "$table"; printf '+%s\n' "$@"; } | awk -F'|' 'BEGIN { n = 0 }
    /^\+/ {
      s = $2 + 0
      for (r = 0; r < 8 && score[r] >= s; ++r) {}
      if (r == 8) next
      for (i = 7; i > r; --i) { name[i] = name[i - 1]; score[i] = score[i - 1] }
      name[r] = substr($1, 2); score[r] = s
      next
    }
    { name[n] = $1; score[n] = $2; ++n }
    END { for (i = 0; i < 8; ++i) print name[i] "|" score[i] }'
}

# Through the title to the world map, saved to slot 1 through the menu;
# the run ends once the save reads back.
to_the_map() {
  local what=$1
  shift
  rm -f "$slot1"
  : > "$log"
  run_until '[ -s "$slot1" ] && "$probe" "$slot1" 1FE > /dev/null 2>&1' BKM_ORIGINAL_DIR="$data" BKM_TEST=1 \
    BKM_JOYSEQ="$title_fire" BKM_KEYS="$prompt_keys" \
    BKM_MSEQ="map+1:open,map+1.1:down,map+1.2:down,map+1.3:enter,map+1.4:close" "$@"
  [ "$status" = 0 ] || fail "$what: the run to the map ended with $status"
}

# The first start: no table kept yet; its map is the state every game's
# end starts from, and its table the one every entry is put into. With
# "BKM" that is the data file's own sector.
first_start() {
  remember_data
  to_the_map "the first start"
  [ -e "$kept" ] && fail "a table was kept before any game ended"
  cp "$slot1" "$work/map.bkms" || { fail "the first start left no map"; return 1; }
  base_table=$(ram_table_of "$work/map.bkms")
  if [ -e "$data/BKM" ]; then
    tail -c +513 "$data/BKM" | head -c 512 > "$work/data_table.bin"
    [ "$base_table" = "$(table_lines_of "$work/data_table.bin")" ] ||
      fail "the first start's table is not the data file's:
$base_table"
  fi
}

# The map's state with one life left and a score (hexadecimal), written
# to a file: its game ends in its next mission.
ending_state() {
  "$poke" "$work/map.bkms" "$2" 2DA=0001 2E2="$1" || fail "the map's state could not be changed into $2"
}

# A keep that failed, as the log tells it: a name the kept file waits for
# then never comes.
keep_failed() { grep -E "^High scores: .*(could not be kept|is not kept|it is lost)" "$log"; }

# A game's end: the autopilot plays mission 6 and types the name; the run
# is asked to quit once the name is in the kept file, or at once when the
# log tells that the table could not be kept.
#   end_game <what> <name> <environment...>
# With $or_until (a condition) set, the run is also asked to quit once
# that holds, and a run so ended that kept nothing returns 2.
end_game() {
  local what=$1 name=$2
  shift 2
  : > "$log"
  run_until "kept_has $name || keep_failed > /dev/null${or_until:+ || $or_until}" BKM_ORIGINAL_DIR="$data" BKM_TEST=1 \
    BKM_AUTOMISSION=6 BKM_AUTONAME="$name" "$@"
  [ "$status" = 0 ] || fail "$what: status $status, want 0"
  keep_failed > /dev/null && fail "$what: the table could not be kept: $(keep_failed)"
  [ -n "${or_until:-}" ] && ! kept_has "$name" && eval "$or_until" && return 2
  kept_has "$name" || fail "$what: $name was not kept"
  [ "$(grep -cx "autopilot: name typed" "$log")" = 1 ] || fail "$what: the name was not typed once"
  grep -q "Emulation ERROR" "$log" && fail "$what: the game reported an error"
}

# The menu's answer closed it, as a load or a return to the map that was
# carried out does (one refused keeps the menu open on its reason).
menu_answer_closed() {
  grep -qx "menu script: answered; waiting for the game's next picture" "$log" &&
    grep -qx "menu script: finished" "$log"
}

# The kept table, and the next start's, are the first start's with every
# entry ("NAME|SCORE") put in.
kept_and_next_start() {
  local want got
  want=$(with_entries "$base_table" "$@")
  got=$(table_lines_of "$kept")
  [ "$got" = "$want" ] || fail "the kept table is not the first start's with $*:
$got
want:
$want"
  to_the_map "the next start"
  got=$(ram_table_of "$slot1")
  [ "$got" = "$want" ] || fail "the next start's table is not the first start's with $*:
$got
want:
$want"
}

# A game keeps X with 100,000 and more; a game that began before it, from
# a state whose table does not hold X, ends with Y, 70,000 and more.
# Both are kept, X above Y. The run that ends Y's game is given in $@.
x_then_y() {
  first_start || return
  ending_state 000186A0 "$work/x.bkms"
  end_game "the game that keeps XA" XA BKM_STATE="$work/x.bkms"
  x=$(kept_entry XA)
  [ -n "$x" ] || return
  "$@"
  y=$(kept_entry YB)
  [ -n "$y" ] || fail "YB was not kept"
  [ "${y#*|}" -lt "${x#*|}" ] 2> /dev/null || fail "Y's score ${y#*|} is not below X's ${x#*|}"
  kept_and_next_start "$x" "$y"
}

# The first shot (t*.png, every half second, BKM_SHOT_EVERY) that shows
# the menu's panel once the condition (a line the program logs as the menu
# opens on a status) holds, each shot judged once. The status line shows
# for 5 s from when it was set, which is after the line, and so after the
# last look that did not find the line ($work/looked, touched before the
# run starts): a shot written within 4.5 s of that look shows it. A later
# shot may rightly show the panel alone, a crowded machine having drawn no
# frame within the 5 s. Status 0 once a shot is judged: its name in
# $menu_shot, what it showed in $menu_seen ("with its status line", "late
# (...)", or "without its status line (...)", the fault). The scores_read_only
# run's own script takes it too (declare -f): it uses no other helper.
#   menu_before_run; run_until 'menu_shot_after <condition>' ...
menu_before_run() {
  rm -f "$work/told"
  touch "$work/looked"
  menu_judged= menu_shot= menu_seen=
}
menu_shot_after() {
  local shot after
  if [ ! -e "$work/told" ]; then
    touch "$work/look"
    eval "$1" || { mv -f "$work/look" "$work/looked"; return 1; }
    touch "$work/told"
  fi
  for shot in $(find "$work/shots" -name 't*.png' -newer "$work/looked" | sort); do
    [[ "$shot" > "$menu_judged" ]] || continue
    menu_judged=$shot
    [ "$("$count" "$shot" $panel 2)" -ge 20000 ] || continue
    menu_shot=$shot
    after=$(awk -v shot="$(date -r "$shot" +%s.%N)" -v look="$(date -r "$work/looked" +%s.%N)" \
      'BEGIN { printf "%.1f", shot - look }')
    if [ "$("$count" "$shot" $status_line 2)" -ge 30 ]; then
      menu_seen="with its status line"
    elif awk -v after="$after" 'BEGIN { exit !(after < 4.5) }'; then
      menu_seen="without its status line (written $after s after the last look without the line)"
    else
      menu_seen="late (written $after s after the last look without the line: its status line has gone)"
    fi
    return 0
  done
  return 1
}
# What the judged shot showed of the menu opened on <what>, said; a failure
# when no shot showed the menu, or one lacked a status line it should show.
menu_shown_on() {
  if [ -z "$menu_shot" ]; then
    fail "no shot of the menu open on $1"
  else
    echo "the menu open on $1, $menu_seen"
    [[ "$menu_seen" != without* ]] || fail "the menu opened on $1 $menu_seen"
  fi
}

# Starts the program in the background on a display of its own, its
# output in <dir>/out.txt, its pid in <dir>/pid and its job in $job.
start_program() {
  local dir=$1
  shift
  rm -rf "$dir"
  mkdir -p "$dir"
  work=$dir start_job on_display sh -c 'echo $$ > "$0"; exec "$@"' "$dir/pid" \
    env BKM_SECONDS="$(run_limit)" "$@" "$program" > "$dir/out.txt" 2>&1
}

case $script in
scores_slot)
  # The slot saved before X's game is loaded through the menu on the
  # title of a start that read X from the kept file.
  y_from_slot() {
    ending_state 00011170 "$saves/slot2.bkms"
    end_game "the game from slot 2" YB \
      BKM_MSEQ="other+1:open,other+1.1:down,other+1.2:right,other+1.3:down,other+1.4:down,other+1.5:enter"
    menu_answer_closed || fail "slot 2 was not loaded"
  }
  x_then_y y_from_slot
  ;;
scores_back_to_map)
  # Y's game goes back to the world map from its mission, one second in,
  # and plays it again. The autopilot plays its script once a run, counted
  # from the mission's first start: the mission played again is played by
  # the script's last part, then by a pilot standing still, whom at some
  # timings of the menu (a second of the clock) the enemies never reach.
  # A run whose script ended before the name was typed, its game still
  # going and nothing kept, is made again (five times at the most).
  pilot_still() { script_finished && ! grep -qx "autopilot: name typed" "$log"; }
  y_back_to_map() {
    local attempt
    ending_state 00011170 "$work/y.bkms"
    for attempt in 1 2 3 4 5; do
      or_until=pilot_still end_game "the game that went back to the map" YB BKM_STATE="$work/y.bkms" \
        BKM_MSEQ="game+1:open,game+1.1:enter"
      [ $? = 2 ] || break
      echo "the game that went back to the map: the pilot stood still after its script, alive"
    done
    menu_answer_closed || fail "the game did not go back to the map"
  }
  x_then_y y_back_to_map
  # Then a name entered and "Back to the world map" chosen at once after
  # it, in rounds of different timing: the menu opens so many seconds
  # after the autopilot typed the name and its Return (a name entry runs
  # one VBL a displayed frame, so 0.02 s is about a frame), and its first
  # line is chosen in the same frame. Each round starts without a kept
  # table and ends with its name kept, typed once: a name lost to the map
  # would be typed again at the replayed game's end. The log tells whether
  # the game had written its table, or the entry was still under way.
  # BKM_SCORE_ROUNDS plays more rounds than the suite's, up to ten timings.
  offsets=(0.1 0 0.2 0.04 0.3 0.02 0.14 0.06 0.5 0.08)
  rounds=${BKM_SCORE_ROUNDS:-3}
  for ((round = 0; round < rounds; ++round)); do
    offset=${offsets[round % ${#offsets[@]}]}
    name=N$round
    rm -f "$kept"
    : > "$log"
    run_until "menu_answer_closed && kept_has $name || keep_failed > /dev/null" BKM_ORIGINAL_DIR="$data" BKM_TEST=1 \
      BKM_STATE="$work/y.bkms" BKM_AUTOMISSION=6 BKM_AUTONAME="$name" BKM_MSEQ="name+$offset:open,name+$offset:enter"
    what="round $round (the map chosen $offset s after the name)"
    failed_before=$failures
    [ "$status" = 0 ] || fail "$what: status $status, want 0"
    keep_failed > /dev/null && fail "$what: the table could not be kept: $(keep_failed)"
    menu_answer_closed || fail "$what: the game did not go back to the map"
    [ "$(grep -cx "autopilot: name typed" "$log")" = 1 ] || fail "$what: the name was not typed once"
    entry=$(kept_entry $name)
    if [ -z "$entry" ]; then
      fail "$what: $name was not kept"
      continue
    fi
    [ "$(table_lines_of "$kept")" = "$(with_entries "$base_table" "$entry")" ] ||
      fail "$what: the kept table is not the first start's with $entry:
$(table_lines_of "$kept")"
    how="written by the game"
    grep -q "^High scores: the game was left during a name entry" "$log" && how="its entry left under way"
    [ "$failures" = "$failed_before" ] && echo "$what: kept, $how"
  done
  ;;
scores_recovery)
  # Y's game fails 150 VBLs into its mission and goes back to a snapshot.
  y_recovered() {
    ending_state 00011170 "$work/y.bkms"
    end_game "the recovered game" YB BKM_STATE="$work/y.bkms" BKM_CORRUPT_IN_MISSION=150
    [ "$(grep -c "^recovery: the game was corrupted at VBL " "$log")" = 1 ] || fail "the game was not recovered once"
  }
  x_then_y y_recovered
  ;;
scores_image)
  # The ".st" image carries no high-score sector: the game's check refuses
  # what the image has there, and its own table stands. A name is kept
  # with it, and the next start shows it.
  data=$work/image
  mkdir -p "$data"
  "$writer" "$data" image > /dev/null || fail "could not write the synthetic disk image"
  first_start || exit 1
  ending_state 000186A0 "$work/x.bkms"
  end_game "the game that keeps XA" XA BKM_STATE="$work/x.bkms"
  x=$(kept_entry XA)
  [ -n "$x" ] && kept_and_next_start "$x"
  ;;
scores_two_programs)
  # Two programs over the one user folder end games a few seconds apart,
  # each round with another timing: the program of B starts so many
  # seconds after the program of A (before it, when negative), both from
  # the same map with the same table, A's game with 100,000 and B's with
  # 95,000. Each round starts without a kept table and ends with both
  # entries kept. BKM_SCORE_ROUNDS plays more rounds than the suite's.
  first_start || exit 1
  ending_state 000186A0 "$work/a.bkms"
  ending_state 00017318 "$work/b.bkms"
  offsets=(0 2 -1.5 4 -3 0.5 6 -5 1 -0.2)
  rounds=${BKM_SCORE_ROUNDS:-3}
  for ((round = 1; round <= rounds; ++round)); do
    rm -f "$kept"
    : > "$log"
    offset=${offsets[(round - 1) % ${#offsets[@]}]}
    timing="B started $offset s after A"
    [ "${offset:0:1}" = - ] && timing="A started ${offset#-} s after B"
    declare -A programs=() asked=()
    order=(A B)
    [ "${offset:0:1}" = - ] && order=(B A)
    for who in "${order[@]}"; do
      state=$work/a.bkms
      [ $who = B ] && state=$work/b.bkms
      start_program "$work/$who" BKM_ORIGINAL_DIR="$data" BKM_TEST=1 BKM_STATE="$state" BKM_AUTOMISSION=6 \
        BKM_AUTONAME="$who$round"
      programs[$who]=$job
      # When the second starts is the round's timing, not a verdict.
      [ $who = "${order[0]}" ] && sleep "${offset#-}"
    done
    # Each is asked to quit once its name is in the kept file, both at once
    # when the log tells that a table could not be kept (the name would
    # never come).
    while kill -0 "${programs[A]}" 2> /dev/null || kill -0 "${programs[B]}" 2> /dev/null; do
      lost=$(keep_failed)
      for who in A B; do
        if [ -z "${asked[$who]:-}" ] && { kept_has "$who$round" || [ -n "$lost" ]; } && [ -s "$work/$who/pid" ]; then
          kill -TERM "$(cat "$work/$who/pid")"
          asked[$who]=1
        fi
      done
      past_deadline && give_up "round $round: A$round and B$round in the kept file:
$(table_lines_of "$kept")"
      sleep 0.1
    done
    [ -n "$(keep_failed)" ] && fail "round $round: a table could not be kept: $(keep_failed)"
    for who in A B; do
      wait "${programs[$who]}"
      status=$?
      [ "$status" = 0 ] || fail "round $round: $who's program ended with $status: $(tail -n 5 "$work/$who/out.txt")"
      [ "$(grep -cx "\[bkm\] autopilot: name typed" "$work/$who/out.txt")" = 1 ] ||
        fail "round $round: $who's name was not typed once"
    done
    a=$(kept_entry "A$round") b=$(kept_entry "B$round")
    if [ -n "$a" ] && [ -n "$b" ]; then
      want=$(with_entries "$base_table" "$a" "$b")
      if [ "$(table_lines_of "$kept")" = "$want" ]; then
        echo "round $round ($timing): both kept"
      else
        fail "round $round ($timing): the kept table:
$(table_lines_of "$kept")
want:
$want"
      fi
    else
      fail "round $round ($timing): A's entry \"$a\", B's \"$b\" in the kept table"
    fi
  done
  grep -q "Emulation ERROR" "$log" && fail "a game reported an error"
  [ -n "$a" ] && [ -n "$b" ] && kept_and_next_start "$a" "$b"
  ;;
scores_read_only)
  # The user folder cannot be written to (for root, who writes anywhere,
  # the program runs as nobody in root's folder; its saves folder stays
  # open to it): the game's end cannot keep its table. Nobody runs a copy
  # of the program and the files it reads beside itself, in the script's
  # folder under /tmp: the build folder may lie where only root may go (a
  # clone in /root or in a folder of mode 700). The menu opens on
  # the reason, as a shot taken after the log line shows, and the log line
  # says the table lasts until the program ends, its restarts included. So
  # it does: the restart chosen in that menu (keys sent to the window) has
  # the table with the name, its map saved to slot 1; the kept file
  # stays as it was, and the next start's table is that file's. (error.log
  # cannot be written to either: the log is read from standard error.)
  command -v xdotool > /dev/null || fail "xdotool is needed for this test"
  first_start || exit 1
  ending_state 000186A0 "$work/x.bkms"
  # The kept file holds an entry the game's table has not: KEPT with
  # 95,000 on its first line, the data file's first seven lines below it.
  table=$work/data_table.bin
  { printf 'KEPT%16s\0\0' ''; head -c 154 "$table"; tail -c +177 "$table" | head -c 46
    printf '\x00\x01\x73\x18'; tail -c +223 "$table" | head -c 28; tail -c +255 "$table"; } > "$kept"
  cp "$kept" "$work/kept.before"
  kept_table=$(table_lines_of "$kept")
  out=$work/out.txt
  why="^\[bkm\] High scores: the table could not be kept in $kept (.*); it lasts until the program ends, its restarts and loaded games included$"
  restart_slot=$saves/slot1.bkms
  rm -f "$restart_slot"
  start="\"$program\" &"
  if [ "$(id -u)" = 0 ]; then
    chmod 755 "$work"
    mkdir -p "$work/home" "$work/program"
    chmod 777 "$saves" "$work/shots" "$work/home"
    cp -p "$program" "$work/program/brakmoor" && cp -pR "$(dirname "$program")/data" "$work/program/" &&
      chmod -R a+rX "$work/program" || { fail "the program could not be copied for nobody"; exit 1; }
    start="cp \"\$XAUTHORITY\" \"$work/xauth\" && chmod 644 \"$work/xauth\" || exit 97
setpriv --reuid=65534 --regid=65534 --clear-groups env HOME=\"$work/home\" XAUTHORITY=\"$work/xauth\" \"$work/program/brakmoor\" &"
  else
    chmod a-w "$work/user"
  fi
  # The game's end is waited for by its state: the autopilot's notice
  # that it typed the name at the entry. The reason is logged as the write
  # fails after it, and the menu opens on it soon after: the first shot
  # that shows the menu's panel (menu_shot_after) is kept as menu.png, and
  # what it showed in menu_seen.txt. Then "Restart game" is chosen, four
  # lines down. The program's status is the script's, also when it ended
  # before any of that, and the script passes on the request to quit.
  cat > "$work/read_only.sh" << END
work="$work" count="$count" panel=$panel status_line=$status_line
$(declare -f menu_before_run menu_shot_after)
told_of_keep() { grep -qx '\[bkm\] autopilot: name typed' "$out" && grep -q '$why' "$out"; }
menu_before_run
$start
app=\$!
trap 'kill -TERM \$app 2> /dev/null' TERM
until [ -e "$work/menu.png" ]; do
  menu_shot_after told_of_keep && cp "\$menu_shot" "$work/menu.png" && echo "\$menu_seen" > "$work/menu_seen.txt"
  kill -0 \$app 2> /dev/null || break
  sleep 0.2
done
[ -e "$work/menu.png" ] &&
  xdotool search --sync --name '^Brakmoor' windowfocus --sync key --delay 200 Down Down Down Down Return
# A wait cut short by the request to quit is waited again.
wait \$app
status=\$?
while kill -0 \$app 2> /dev/null; do
  wait \$app
  status=\$?
done
grep -qx '\[bkm\] autopilot: name typed' "$out" || echo "the program ended (status \$status) before its name entry"
exit \$status
END
  program_then=$program
  program=$work/read_only.sh
  # After the restart: "1" at the player-count prompt, and in the mission
  # that the autopilot goes to again a save to slot 1, two lines up from
  # the restart in the menu: there the save writes the state of the
  # restarted game's map as the game left it. (On the map itself it might
  # not: the autopilot leaves it within a second, and the emulation runs
  # on until the opened menu's pause reaches it.) The mission of the
  # restarted game counts from its own first frame, after the prompt; the
  # shot at the prompt (m00.png, not judged) holds the save's steps until
  # that prompt, as the game before it played a mission too.
  run_until '[ -s "$restart_slot" ] && "$probe" "$restart_slot" 1FE > /dev/null 2>&1' BKM_ORIGINAL_DIR="$data" \
    BKM_TEST=1 BKM_STATE="$work/x.bkms" BKM_AUTOMISSION=6 BKM_AUTONAME=XA BKM_SHOTS="$work/shots" \
    BKM_SHOT_EVERY=0.5 BKM_KEYS="$prompt_keys" \
    BKM_MSEQ="players+0:shot,game+0.5:open,game+0.6:up,game+0.7:up,game+0.8:enter" bash
  program=$program_then
  chmod u+w "$work/user"
  [ "$status" = 0 ] || fail "the game's end in the read-only folder: status $status, want 0"
  [ "$(grep -c "$why" "$out")" = 1 ] || fail "the failed keep was not logged once: $(grep "High scores" "$out")"
  menu_shot= menu_seen=
  [ -s "$work/menu.png" ] && menu_shot=$work/menu.png menu_seen=$(cat "$work/menu_seen.txt")
  menu_shown_on "the failed keep"
  want=$(with_entries "$kept_table" "XA|100000")
  got=$(ram_table_of "$restart_slot")
  [ "$got" = "$want" ] || fail "the restart's table does not hold the name that could not be kept:
$got
want:
$want"
  cmp -s "$kept" "$work/kept.before" || fail "the kept file was changed"
  to_the_map "the next start"
  [ "$(ram_table_of "$slot1")" = "$kept_table" ] || fail "the next start's table is not the kept file's:
$(ram_table_of "$slot1")"
  ;;
scores_held_lock)
  # Another program holds the kept table's lock (flock, as the program
  # takes it) while a game keeps XA and the run is asked to quit once the
  # game has left its name entry: the table is kept in
  # high_scores.bin.pending before the save waits for the lock, the save
  # is given up at the end, and the kept file is left as it was. How long
  # the quit took is shown, not judged. Once the lock is free, the next
  # start puts the table in the kept file and removes the pending one
  # with its lock.
  command -v flock > /dev/null || fail "flock is needed for this test"
  first_start || exit 1
  [ -s "$work/data_table.bin" ] || { fail "the first start's data has no table of its own"; exit 1; }
  cp "$work/data_table.bin" "$kept"
  cp "$kept" "$work/kept.before"
  ending_state 000186A0 "$work/x.bkms"
  start_job flock "$kept.lock" sh -c 'touch "$0/held"; until [ -e "$0/release" ]; do sleep 0.1; done' "$work"
  holder=$job
  wait_until "the other program's hold of $kept.lock" '[ -e "$work/held" ]' "$holder" || fail "the holder ended"
  : > "$log"
  run_until 'grep -q "^autopilot: name entry left at " "$log" && date +%s.%N > "$work/asked"' BKM_ORIGINAL_DIR="$data" \
    BKM_TEST=1 BKM_STATE="$work/x.bkms" BKM_AUTOMISSION=6 BKM_AUTONAME=XA
  [ -s "$work/asked" ] &&
    echo "the quit took $(echo "$(date +%s.%N) $(cat "$work/asked")" | awk '{ printf "%.1f", $1 - $2 }') s (to within the script's 0.2 s polls)"
  [ "$status" = 0 ] || fail "the run under the held lock: status $status, want 0"
  [ "$(grep -cx "autopilot: name typed" "$log")" = 1 ] || fail "the name was not typed once"
  # The table went to the aside file before the save waited for the lock:
  # one line says so (or, where the end watch cut a crowded machine's end
  # short before that write had finished, its last words' line, with a
  # file of the program's own).
  aside_line="High scores: another program holds the lock of $kept: the table is kept in $kept.pending meanwhile, and the next save or start puts it there"
  words_line="High scores: the program ends before its table is saved in $kept: it is kept in $kept.pending-[0-9]+-[0-9]+, and the next start puts it there"
  asides=$(grep -cxF "$aside_line" "$log") words=$(grep -cxE "$words_line" "$log")
  [ "$asides" -le 1 ] && [ $((asides + words)) -ge 1 ] ||
    fail "the table was not kept aside once before the wait: $(grep "High scores" "$log")"
  cmp -s "$kept" "$work/kept.before" || fail "the kept file was written while another program held its lock"
  [ -z "$(temp_files_in "$work/user")" ] || fail "temporary files left: $(temp_files_in "$work/user")"
  x=$(for aside in "$kept".pending "$kept".pending-*; do
    [ -e "$aside" ] && table_lines_of "$aside"
  done | grep -m 1 "^XA|")
  touch "$work/release"
  wait_until "the other program's end" '! kill -0 "$holder" 2> /dev/null'
  # Without the table kept aside the next start has nothing to take back,
  # and its line can never come: the script ends here.
  if [ -z "$x" ]; then
    fail "XA is not in $kept.pending ($([ -e "$kept.pending" ] && echo "$(table_lines_of "$kept.pending" | tr '\n' ' ')" || echo "no such file")); the kept file: $(table_lines_of "$kept" | tr '\n' ' ')"
    exit 1
  fi
  # The next start says so in its log, and the menu opens on it: the first
  # shot after the line that shows the menu's panel (menu_shot_after). That
  # run ends there; the one after it reads the table on its map.
  taken_back="High scores: the table kept aside in $kept.pending(-[0-9]+-[0-9]+)? is in the kept table now"
  : > "$log"
  menu_before_run
  run_until 'menu_shot_after "grep -qxE \"\$taken_back\" \"\$log\""' BKM_ORIGINAL_DIR="$data" BKM_TEST=1 \
    BKM_SHOTS="$work/shots" BKM_SHOT_EVERY=0.5
  [ "$status" = 0 ] || fail "the next start: status $status, want 0"
  menu_shown_on "the table taken back"
  [ -e "$kept.pending" ] && fail "$kept.pending is still there after the next start"
  compgen -G "$kept.pending-*" > /dev/null && fail "an aside file is still there after the next start: $(ls "$kept".pending-*)"
  [ -e "$kept.pending.lock" ] && fail "$kept.pending.lock is left after the next start"
  to_the_map "the start after it"
  if [ -n "$x" ]; then
    want=$(with_entries "$base_table" "$x")
    [ "$(table_lines_of "$kept")" = "$want" ] || fail "the kept table is not the first start's with $x:
$(table_lines_of "$kept")"
    [ "$(ram_table_of "$slot1")" = "$want" ] || fail "the table of the start after it is not the first start's with $x:
$(ram_table_of "$slot1")"
  fi
  ;;
scores_quit_under_lock)
  # Two programs on the one user folder, one quitting under the other's
  # locks while the other saves, in rounds. Each round starts with the data
  # file's table kept. B starts from the map with a name entry under way on
  # its table's last line: a score and the name B<round> typed, no Return
  # yet, which its quit keeps as a Return would end it. Then
  # high_scores.bin.pending gets P<round> (kept aside by an earlier run),
  # and A starts on a slow disk (every fsync held 3 s, slow_fsync): it takes
  # the pending table in at its start, holding the kept file's lock and the
  # pending file's through its syncs. Once A is held in its first sync, B
  # is asked to quit; A once its save is done. Every entry is then in a
  # file, the kept one or one kept aside, and the next start after the last
  # round keeps both, once, and leaves no aside file. How B kept its entry
  # is shown. Two rounds in the suite; BKM_SCORE_ROUNDS plays more.
  [ -n "${SLOW_FSYNC:-}" ] || { fail "SLOW_FSYNC names no library"; exit 1; }
  first_start || exit 1
  table=$work/data_table.bin
  [ -s "$table" ] || { fail "the first start's data has no table of its own"; exit 1; }
  # The bytes of a text as state_poke's words, from an address on.
  text_words() {
    local at=$1 hex
    hex=$(printf '%s' "$2" | od -An -tx1 | tr -d ' \n')
    for ((i = 0; i < ${#hex}; i += 4)); do printf '%X=%s ' $((at + i / 2)) "${hex:i:4}"; done
  }
  last_line=$((0x3094 + 22 * 7))
  last_key_word=$("$probe" "$work/map.bkms" 1DE2) || { fail "the map's state cannot be read"; exit 1; }
  rounds=${BKM_SCORE_ROUNDS:-2}
  for ((round = 1; round <= rounds; ++round)); do
    sp=$((200000 + round)) sb=$((150000 + round))
    p="P$round|$sp" b="B$round|$sb"
    # B's map: line 7 blank with B's score, the entry's words on it, the
    # name typed so far and the editor's cursor after it, no key unread.
    "$poke" "$work/map.bkms" "$work/b.bkms" $(text_words $last_line "$(printf '%20s' '')") \
      18C=$(printf '%08X' $sb) 1C6=0007 1CC=$(printf '%08X' $last_line) 1E4=$(printf '%08X' $sb) \
      $(text_words $((0x3476)) "$(printf '%-20s' "B$round")") 1C8=$(printf '%04X' $((${#round} + 1))) \
      1DE2=00${last_key_word: -2} || { fail "B's state could not be written"; exit 1; }
    rm -f "$kept"*
    cp "$table" "$kept"
    : > "$log"
    start_program "$work/B" BKM_ORIGINAL_DIR="$data" BKM_TEST=1 BKM_NOINPUT=1 BKM_STATE="$work/b.bkms" \
      BKM_MSEQ="map+0.3:shot"
    b_program=$job
    wait_until "B on the map" 'grep -q "^menu script: shot" "$log"' "$b_program" || fail "round $round: B ended early"
    # An earlier run's table kept aside: the data file's with P on its
    # first line.
    { printf '%-20s' "P$round"; tail -c +21 "$table" | head -c 202; printf "$(printf '%08X' $sp | sed 's/../\\x&/g')"
      tail -c +227 "$table"; } > "$kept.pending"
    start_program "$work/A" LD_PRELOAD="$SLOW_FSYNC" SLOW_FSYNC_SECONDS=3 \
      ASAN_OPTIONS=detect_leaks=0:verify_asan_link_order=0 BKM_ORIGINAL_DIR="$data" BKM_TEST=1 BKM_NOINPUT=1 \
      BKM_STATE="$work/map.bkms"
    a_program=$job
    wait_until "A held in the sync of its save" \
      'grep -qE "^slow disk: fsync of $kept\.[0-9]+-[0-9]+\.tmp begins" "$work/A/out.txt"' "$a_program" ||
      fail "round $round: A ended before its save"
    kill -TERM "$(cat "$work/B/pid")"
    wait_until "A's save" 'grep -q "^High scores: the table kept aside in $kept.pending is in the kept table now" "$log"' \
      "$a_program" || fail "round $round: A ended before its save was done"
    kill -TERM "$(cat "$work/A/pid")"
    for who in A B; do
      program_job=$a_program
      [ $who = B ] && program_job=$b_program
      wait_until "$who's end" '! kill -0 "$program_job" 2> /dev/null'
      wait "$program_job"
      status=$?
      [ "$status" = 0 ] || grep -q "^The program was asked to end (SIGTERM) and has not ended within 5 s" \
        "$work/$who/out.txt" || fail "round $round: $who's program ended with $status: $(tail -n 5 "$work/$who/out.txt")"
    done
    [ -n "$(keep_failed)" ] && fail "round $round: a table could not be kept: $(keep_failed)"
    in_files=$(for file in "$kept" "$kept".pending "$kept".pending-*; do
      [ -e "$file" ] && table_lines_of "$file"
    done)
    how="saved"
    grep -qE "^High scores: another program holds the lock of $kept: the table is kept in $kept\.pending-[0-9]+-[0-9]+ meanwhile" \
      "$log" && how="kept in a file of its own while A held the pending file"
    grep -q "^High scores: the program ends before its table is saved in $kept" "$log" && how="kept by its last words"
    if grep -qxF "$p" <<< "$in_files" && grep -qxF "$b" <<< "$in_files"; then
      echo "round $round: both entries in a file (B's $how)"
    else
      fail "round $round: P's entry \"$p\" or B's \"$b\" is in no file (B's $how):
$in_files"
    fi
    [ -z "$(temp_files_in "$work/user")" ] || fail "round $round: temporary files left: $(temp_files_in "$work/user")"
  done
  grep -q "Emulation ERROR" "$log" && fail "a game reported an error"
  # The next start takes every aside file in, and removes them: the kept
  # table is the first start's with both entries, once.
  want=$(with_entries "$base_table" "$p" "$b")
  : > "$log"
  run_until '! compgen -G "$kept.pending*" > /dev/null &&
    grep -qE "^(menu script: shot|High scores: the table kept aside in .* is in the kept table now)" "$log"' \
    BKM_ORIGINAL_DIR="$data" BKM_TEST=1 BKM_NOINPUT=1 BKM_STATE="$work/map.bkms" BKM_MSEQ="map+0.3:shot"
  [ "$status" = 0 ] || fail "the next start: status $status, want 0"
  [ "$(table_lines_of "$kept")" = "$want" ] || fail "the kept table is not the first start's with $p and $b:
$(table_lines_of "$kept")"
  ;;
scores_slow_disk)
  # A slow disk: every fsync waits 2 s (slow_fsync, loaded into the
  # program, which logs when each begins and ends among the program's own
  # lines). The game's end keeps its table meanwhile, and the name entry
  # and the table screen play on: while the table's file is held in its
  # fsync, at once after the name, as the table screen's tune plays, the
  # emulation goes on making sound, which SDL's disk driver plays in real
  # time (the audio log, BKM_AUDIOLOG, has a line a VBL of sound, and one
  # for each time the sound ran dry). A program that held up its emulation
  # for the disk would make none for 2 s, and the sound would run dry.
  # (It also runs dry now and then on a busy machine, for what else the
  # machine does: those gaps are shown.) The run ends once the folder's
  # fsync, the table's last, has been held.
  [ -n "${SLOW_FSYNC:-}" ] || { fail "SLOW_FSYNC names no library"; exit 1; }
  first_start || exit 1
  ending_state 000186A0 "$work/x.bkms"
  : > "$log"
  run_until 'kept_has XA && grep -qx "slow disk: fsync of $work/user held 2.0 s" "$log"' LD_PRELOAD="$SLOW_FSYNC" \
    SLOW_FSYNC_LOG="$log" ASAN_OPTIONS=detect_leaks=0:verify_asan_link_order=0 SDL_AUDIODRIVER=disk \
    SDL_DISKAUDIOFILE="$work/played.raw" BKM_AUDIOLOG=1 BKM_ORIGINAL_DIR="$data" BKM_TEST=1 \
    BKM_STATE="$work/x.bkms" BKM_AUTOMISSION=6 BKM_AUTONAME=XA
  [ "$status" = 0 ] || fail "status $status, want 0"
  grep -qx "slow disk: fsync of $work/user held 2.0 s" "$log" || fail "the folder's fsync was not held"
  grep -q "^Audio: SDL driver disk," "$log" || fail "the sound was not played by SDL's disk driver"
  # Each fsync of the kept table or its folder, in order: the VBLs of
  # sound made and the gaps while it was held.
  awk -v kept="$kept" -v folder="$work/user" '
    /^slow disk: / {
      path = $0; sub(/^slow disk: [a-z]* of /, "", path); sub(/ (begins|held 2\.0 s)$/, "", path)
      if (path != folder && index(path, kept) != 1) next
      if ($NF == "begins") { held = path; vbls = 0; gaps = 0 }
      else if (held == path) { print held, vbls, gaps; held = "" }
      next
    }
    held != "" && /^audio vbl / { ++vbls }
    held != "" && /^audio: gap no\. / { ++gaps }' "$log" > "$work/held.txt"
  echo "slow disk: $(grep -c "^audio: gap no\. " "$log") gaps in the whole run; while each fsync was held, the path, the VBLs of sound made and the gaps:"
  cat "$work/held.txt"
  read -r path vbls gaps < "$work/held.txt"
  if [[ "${path:-}" == "$kept"* ]]; then
    # Sound made while the disk held the table is sound the disk did not
    # stop: a gap then is the busy machine's, and is shown.
    [ "$vbls" -ge 5 ] ||
      fail "while the table's fsync was held the emulation made $vbls VBLs of sound, and the sound ran dry $gaps times"
  else
    fail "the table's file was not held in its fsync first: $(head -n 1 "$work/held.txt")"
  fi
  x=$(kept_entry XA)
  [ -n "$x" ] && kept_and_next_start "$x"
  ;;
*)
  echo "unknown script $script"
  exit 2
  ;;
esac
data_unchanged
