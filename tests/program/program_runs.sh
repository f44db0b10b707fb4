# What the end-to-end scripts share, sourced by them: the script's deadline,
# an X server of each script's own, runs of the program that end once it
# has reached what the script waits for, and the end of every process the
# script started. Expects $work, a scratch folder, and fail, which records
# a failure with its reason.

# The scripts wait for what the program reaches (a screen, a log line, a
# file, a process's end), never for the clock, so a loaded machine only
# makes them slower. The one limit is the script's whole time
# (BKM_SCRIPT_SECONDS; ctest sets it a minute under its own timeout for
# the script), far above what a working script needs, so that only a hang
# reaches it. A wait still going then gives up: the script says what it
# was waiting for, ends what it started and reports what the program said,
# all before ctest would kill it without a word.
script_seconds=${BKM_SCRIPT_SECONDS:-600}
script_deadline=$((SECONDS + script_seconds))
past_deadline() { [ $SECONDS -ge $script_deadline ]; }

# The script ends here, saying what it was waiting for; its EXIT trap ends
# what it started and shows what the program said. A wait may be inside a
# run whose output goes to a file: the script's own output is put back
# first, or the report would go into that file.
exec {script_out}>&1 {script_err}>&2
give_up() {
  exec >&"$script_out" 2>&"$script_err"
  fail "gave up waiting for $1: the script's $script_seconds s (BKM_SCRIPT_SECONDS) ran out"
  exit 1
}

# Waits until the condition (a shell command) holds; 1 when the process
# named ends first. (The names of its own are odd ones, so as not to hide
# the caller's from the condition.)
#   wait_until <what is awaited> <condition> [pid]
wait_until() {
  local _awaited=$1 _condition=$2 _pid=${3:-}
  until eval "$_condition"; do
    [ -z "$_pid" ] || kill -0 "$_pid" 2> /dev/null || return 1
    past_deadline && give_up "$_awaited"
    sleep 0.1
  done
}

# BKM_SECONDS for a run that gets no time of its own: what is left of the
# script's time, less a little for the program to end in order before the
# script's deadline.
run_limit() {
  local left=$((script_deadline - SECONDS - 20))
  echo $((left < 5 ? 5 : left))
}

# Each script gets an X server of its own: windows of tests running beside
# it on a shared display would take its focus, and it theirs.
display=()
if command -v xvfb-run > /dev/null && [ "${BKM_REAL_DISPLAY:-0}" != 1 ]; then
  # Tests start their servers side by side, and "-a" alone races them all
  # for the same first free number: each starts its search somewhere else.
  # The keys a script sends are presses, never held: a crowded machine may
  # keep xdotool from sending a release for a while, and the server's
  # auto-repeat would add presses of its own (off, and for the server that
  # keeps it on, after a minute at the earliest).
  display=(xvfb-run -a -n $((100 + RANDOM % 4000)) -s "-screen 0 1280x1024x24 -r -ardelay 60000")
fi

# Runs a command on that X server with the command's own status: xvfb-run
# may put one of its own in its place (a clean-up of its temporary folder
# that fails on a loaded machine), so the status comes back through a file.
on_display() {
  if [ ${#display[@]} -eq 0 ]; then
    "$@"
    return
  fi
  rm -f "$work/display.status"
  "${display[@]}" sh -c '"$@"; echo $? > "$0"' "$work/display.status" "$@"
  [ -s "$work/display.status" ] || { echo "xvfb-run ended without running the command to its end"; return 99; }
  return "$(cat "$work/display.status")"
}

# Starts a command in the background in a process group of its own, so
# that the script can end it with everything it started (xvfb-run's X
# server, a shell's children) on any path; its pid, which names the group,
# is left in $job. The script's own output stays out of the command, so
# that nothing the script started holds ctest's pipe open.
started_jobs=()
start_job() {
  set -m
  "$@" < /dev/null {script_out}>&- {script_err}>&- &
  job=$!
  set +m
  started_jobs+=("$job")
}

# Runs a command to its end and returns its status; in the background, so
# that the script's deadline still holds.
run_bounded() {
  start_job "$@"
  local _bounded=$job
  wait_until "the end of: $*" '! kill -0 $_bounded 2> /dev/null'
  wait "$_bounded"
}

# Runs a command on the display until it ends; once the condition (a shell
# command) holds, the command is asked to quit with SIGTERM (or the signal
# named by $stop_signal), as when its window is closed. The status is left
# in $status. $work/pid holds the pid of the command itself.
#   until_then <condition> <command...>
runner=
until_then() {
  local _condition=$1 _held=0
  shift
  rm -f "$work/pid"
  start_job on_display sh -c 'echo $$ > "$0"; exec "$@"' "$work/pid" "$@"
  runner=$job
  while kill -0 "$runner" 2> /dev/null; do
    if [ $_held = 0 ] && eval "$_condition"; then
      _held=1
      kill -"${stop_signal:-TERM}" "$(cat "$work/pid")"
    fi
    if past_deadline; then
      [ -s "$work/pid" ] || give_up "the program's start (xvfb-run still starting its X server)"
      [ $_held = 1 ] && give_up "the program's end after SIG${stop_signal:-TERM}"
      [ "$_condition" = false ] && give_up "the program's end (BKM_SECONDS or its own)"
      give_up "this to hold: $_condition"
    fi
    sleep 0.2
  done
  wait "$runner"
  status=$?
  runner=
  [ "$_condition" = false ] || [ $_held = 1 ] || echo "the run ended (status $status) before this held: $_condition"
  [ "$status" = 1 ] && [ -n "${log:-}" ] && this_start_of_log | grep -h "^The program was asked to end"
  [ "$status" = 1 ] && ended_late_as_asked && status=0
  return 0
}

# The end asked for (by the script, or by the run's time limit,
# BKM_SECONDS), carried out by the program's end watch 5 s of the clock
# after the request because a crowded machine let its threads run too
# seldom to finish the orderly end by then: the program's promise on such
# a machine. Said, and taken as the end asked for, its files still checked
# by the scripts: the last words save the options last kept aside and keep
# in high_scores.bin.pending the high scores no file holds yet; what only
# the orderly end does (the table saved in high_scores.bin, the last shot)
# a run that needs it makes again (again_while_ended_late). The watch says
# what the program's threads waited for a CPU since the request: where
# they waited less than half a second in all, the machine let the program
# run, and the orderly end itself was too slow: no such end, and the run
# keeps its status 1. A main thread silent at its end (stuck) is no such
# end either.
ended_late_as_asked() {
  local late="^The program was asked to end \\([A-Z_]+\\) and has not ended within 5 s \\(its main thread kept from its end, perhaps by a crowded machine\\): it ends now, without its usual clean-up\$"
  local figures="^The end watch: since the end was asked, the program's threads ran [0-9.]+ s and waited ([0-9.]+) s for a CPU\$"
  local waited
  [ -n "${log:-}" ] && this_start_of_log | grep -E "$late" > /dev/null || return 1
  waited=$(this_start_of_log | sed -nE "s/$figures/\\1/p" | tail -n 1)
  if [ -n "$waited" ] && awk -v w="$waited" 'BEGIN { exit !(w < 0.5) }'; then
    echo "the end asked for was carried out by the end watch, on a machine that let the program run (its threads waited $waited s for a CPU): its orderly end was too slow"
    return 1
  fi
  echo "the end asked for was carried out by the end watch (a crowded machine: its threads waited ${waited:-?} s for a CPU): taken as asked"
}

# Makes a run (a command that starts one, and prepares it) again, five
# times at the most, while the end watch carried out its end: such an end
# has no orderly end, so what only that shows (a shot written at the end,
# the exit-time clean-up, the status of the screen's own end, an end watch
# with nothing to say) cannot be seen in it.
again_while_ended_late() {
  local _attempt
  for _attempt in 1 2 3 4 5; do
    "$@"
    ended_late_as_asked > /dev/null || return 0
  done
}

# The lines of error.log from the last start on: the log keeps every
# start's, and an earlier run's end says nothing of the last one's (a log
# without start lines is taken whole).
this_start_of_log() {
  tac "$log" 2> /dev/null | sed '/^Brakmoor native .* started /q' | tac
}

# Ends what the script started and is still running, however the script
# ends: the program first, asked to quit as when its window is closed (so
# that xvfb-run still takes its X server down after it), then whatever is
# left of each process group, asked to end and at last killed.
#
# A group is the script's while a process of it carries the script's mark
# (its scratch folder, in the environment its jobs inherit): on a busy
# machine process numbers wrap around within minutes, and the number of a
# group that ended long ago may be a group of another script's by then,
# whose program a signal sent by number would end. The groups are told
# once, at the script's end; the waits that follow look at those alone.
export BKM_SCRIPT_MARK=$work
carries_mark() {
  local entry
  while IFS= read -r -d '' entry; do
    [ "$entry" = "BKM_SCRIPT_MARK=$work" ] && return 0
  done 2> /dev/null < "/proc/$1/environ"
  return 1
}
own_groups=()
find_own_groups() {
  local pgid pid j
  local -A started=()
  for j in "${started_jobs[@]}"; do started[$j]=1; done
  own_groups=()
  while read -r pgid pid; do
    [ "${started[$pgid]:-}" = 1 ] && carries_mark "$pid" && started[$pgid]=2 && own_groups+=("$pgid")
  done < <(ps -e -o pgid=,pid=)
}
any_group_left() {
  local j
  for j in "${own_groups[@]}"; do kill -0 -- "-$j" 2> /dev/null && return 0; done
  return 1
}
stop_jobs() {
  local j
  if [ -n "$runner" ] && kill -0 "$runner" 2> /dev/null && [ -s "$work/pid" ]; then
    kill -TERM "$(cat "$work/pid")" 2> /dev/null
    for _ in $(seq 150); do kill -0 "$runner" 2> /dev/null || break; sleep 0.1; done
  fi
  find_own_groups
  for j in "${own_groups[@]}"; do kill -TERM -- "-$j" 2> /dev/null; done
  for _ in $(seq 50); do any_group_left || return 0; sleep 0.1; done
  for j in "${own_groups[@]}"; do kill -KILL -- "-$j" 2> /dev/null; done
  for _ in $(seq 50); do any_group_left || return 0; sleep 0.1; done
  return 0
}
# A script stopped from outside (Ctrl-C, a kill) still runs its EXIT trap.
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

# At least n files match a pattern (the shots a screen has had time for).
files_at_least() { [ "$(compgen -G "$2" | wc -l)" -ge "$1" ]; }
