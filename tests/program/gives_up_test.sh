#!/usr/bin/env bash
# What the end-to-end scripts promise when the program never gets where
# they wait for it, checked with stand-ins that never get anywhere: a
# program that takes no notice of SIGTERM, and an X server that never
# takes clients. On each way a script waits (a run on its display until a
# condition holds, then until it ends; a run to its end; its own X server;
# a program on that server), it gives up at its deadline saying what it
# was waiting for, shows the program's output and error.log, ends well
# before ctest's limit (a minute after the deadline) and leaves no process
# behind.
#   gives_up_test.sh <write_synthetic_bkm> <shot_count> <state_probe>
set -uo pipefail
writer=$1 count=$2 probe=$3
here=$(dirname "$0")
work=$(mktemp -d /tmp/bkm_gives_up_XXXXXX)
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

mkdir -p "$work/bin"
# The stand-in also writes the shots a script may wait for, so that the
# script asks it to quit, which it takes no notice of either.
cat > "$work/stuck" << 'EOF'
#!/bin/sh
trap '' TERM INT
echo "stand-in started"
[ -n "${BKM_SHOTS:-}" ] && for n in 1 2 3 4 5; do : > "$BKM_SHOTS/s000$n.png"; done
exec sleep 100000
EOF
printf '#!/bin/sh\nexec sleep 100000\n' > "$work/bin/Xvfb"
chmod +x "$work/stuck" "$work/bin/Xvfb"

# The scripts' deadline: long enough that each reaches its wait on a
# loaded machine.
deadline=30
# script | its program | PATH before the system's | what it gives up waiting for
cases=(
  "menu_tour|$work/stuck||this to hold: grep -qx \"menu script: finished\" \"\$log\""
  "no_data|$work/stuck||the program's end after SIGTERM"
  "display_lost|$work/stuck||the line \"OpenGL ...\" in error.log"
  "display_lost|$work/stuck|$work/bin|Xvfb to take clients (the display number it writes, and its socket)"
  "program|$work/stuck||the end of: $work/stuck"
)

# Each case in a session of its own: what is left of it afterwards is
# whatever still runs in that session.
n=0
for entry in "${cases[@]}"; do
  IFS='|' read -r script program path what <<< "$entry"
  n=$((n + 1))
  command=(bash "$here/scripts_test.sh" "$script" "$program" "$writer" "$count" "$probe")
  [ "$script" = program ] && command=(bash "$here/program_test.sh" "$program" "$writer" "$probe")
  (
    start=$SECONDS
    PATH=${path:+$path:}$PATH BKM_SCRIPT_SECONDS=$deadline \
      setsid bash -c 'echo $$ > "$0"; exec "$@"' "$work/sid.$n" "${command[@]}" > "$work/out.$n" 2>&1
    echo "$? $((SECONDS - start))" > "$work/end.$n"
  ) &
done
# A script that never gives up is ended here, well before ctest's limit.
until [ $SECONDS -ge $((deadline + 120)) ] || [ "$(compgen -G "$work/end.*" | wc -l)" -eq $n ]; do sleep 1; done

n=0
for entry in "${cases[@]}"; do
  IFS='|' read -r script program path what <<< "$entry"
  n=$((n + 1))
  name="$script${path:+ (Xvfb never ready)}"
  before=$failures
  status=none took=never
  [ -s "$work/end.$n" ] && read -r status took < "$work/end.$n"
  out=$(cat "$work/out.$n")
  [ "$status" = 1 ] || fail "$name: status $status, want 1"
  if [ "$took" = never ]; then
    fail "$name: still running 120 s after its deadline"
  elif [ "$took" -ge $((deadline + 60)) ]; then
    fail "$name: ended $((took - deadline)) s after its deadline, past ctest's limit"
  fi
  grep -qF "gave up waiting for $what: the script's $deadline s" <<< "$out" ||
    fail "$name: did not say it gave up waiting for $what"
  if [ "$script" = program ]; then
    grep -qx -- "---- .*/boot\.log" <<< "$out" || fail "$name: its report does not show boot.log"
  else
    for heading in "---- output" "---- error.log"; do
      grep -qxF -- "$heading" <<< "$out" || fail "$name: no \"$heading\" in its report"
    done
  fi
  [ -n "$path" ] || grep -qx "stand-in started" <<< "$out" || fail "$name: the program's own output is not in its report"
  sid=$(cat "$work/sid.$n")
  left=$(ps -eo sid=,stat=,pid=,args= | awk -v sid="$sid" '$1 == sid && $2 !~ /^Z/')
  if [ -n "$left" ]; then
    fail "$name: left running: $left"
    kill -KILL $(awk '{ print $3 }' <<< "$left") 2> /dev/null
  fi
  [ $failures -eq $before ] || { echo "---- $name said:"; echo "$out"; }
done
wait
rm -rf "$work"
[ $failures -eq 0 ] || exit 1
echo "scripts give up as they should"
