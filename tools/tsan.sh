#!/usr/bin/env bash
# The threaded host tests built with ThreadSanitizer, as one program of
# their own (test_threads): the event ring, the emulation thread and its
# join, the end watch's thread and the options snapshot it saves, the
# presenter with its queue between the threads, the graphics pack's tile
# lookups on a level builder's thread, the level-picture builders, the
# music loader's loading threads, the fast input thread beside the main
# thread and the window's thread that sees a close (on a private Xvfb
# display, as tools/test.sh runs the window tests), and the watches over
# children, over the program itself and over the drawing of a frame with
# its marking thread.
# Extra arguments go to CMake after ours.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/deps.sh
build=${BKM_TSAN_BUILD_DIR:-build-tsan}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBKM_TSAN=ON -DBKM_BENCH=OFF "$@"
cmake --build "$build" --target test_threads ${BKM_JOBS:+-j "$BKM_JOBS"}
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1"
# The watched child's ends at random moments are left to the other builds:
# they fork hundreds of times from a threaded program, and a child of
# ThreadSanitizer's fork may stay inside the runtime, before its first line
# of ours, for good: what they test is processes, not data races. Nor does
# the kernel's bound on a child's data belong here: ThreadSanitizer's own
# runtime in the child faults on the mappings the bound refuses it, before
# the child's code can tell the refusal.
# Mesa's software renderer would start a thread per core, each of them
# watched by ThreadSanitizer; two do for the few windows these tests open.
display=(env LIBGL_ALWAYS_SOFTWARE=1 LP_NUM_THREADS=2 xvfb-run -a -s "-screen 0 1280x1024x24")
[ "${BKM_REAL_DISPLAY:-0}" = 1 ] && display=()
"${display[@]}" "$build/tests/test_threads" \
  --gtest_filter='EventRing*:EmuThread*:EndWatchThread*:Settings.*Snapshot*:Presenter.*:pack_lookup_test.*Thread*:LevelCache*:MusicLoader*:PackPlayback*:fast_input_test*:close_watch_test*:WatchedChild*:SelfWatch*:FrameWatchThread*-WatchedChild.NothingOfItOutlivesItsParentAtAnyMoment:WatchedChild.TheKernelBoundsItsDataFromTheBase'
