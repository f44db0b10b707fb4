#!/usr/bin/env bash
# A start of tools/run.sh with nothing changed builds nothing: in a build
# folder of the test's own, configured again as tools/run.sh configures it
# at every start, the library stand-in empty.cpp keeps its time (else every
# library and the program are built again), and the steps that are no
# compile (the version text, the data beside the program) have no work
# left; the data is copied again when its copy is gone. So it is after
# tools/synthetic_data.sh configured the folder for its writer.
#   build_no_work_test.sh <source tree>
set -uo pipefail
tree=$1
work=$(mktemp -d /tmp/bkm_build_no_work_XXXXXX)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

configure() {
  cmake -S "$tree" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBKM_TESTS=OFF -DBKM_BENCH=OFF \
    > "$work/configure.log" 2>&1 || { cat "$work/configure.log"; exit 1; }
}
# As tools/synthetic_data.sh configures a build folder that is there.
configure_for_the_writer() {
  cmake -S "$tree" -B "$work/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo > "$work/configure.log" 2>&1 ||
    { cat "$work/configure.log"; exit 1; }
}
steps() { ninja -C "$work/build" bkm_version_text bkm_program_data > "$work/$1.log" 2>&1 || cat "$work/$1.log"; }

configure
steps first
grep -q "Copying the program's data" "$work/first.log" || fail "the first build did not copy the data: $(cat "$work/first.log")"
stamp=$(stat -c %y "$work/build/source/empty.cpp")
configure
[ "$(stat -c %y "$work/build/source/empty.cpp")" = "$stamp" ] || fail "a configure wrote empty.cpp again"
steps second
grep -q "no work to do" "$work/second.log" || fail "a build with nothing changed did work: $(cat "$work/second.log")"
# The synthetic data's writer is built in the program's folder without
# the tests, only when asked for by name; its configuration and the
# program's leave each other nothing to do.
ninja -C "$work/build" -t query tests/write_synthetic_bkm > /dev/null 2>&1 ||
  fail "no synthetic data writer in a build without the tests"
ninja -C "$work/build" -t commands all > "$work/all.log" 2>&1 || fail "no commands of the program's build: $(cat "$work/all.log")"
grep -q "write_synthetic_bkm" "$work/all.log" && fail "the program's build builds the synthetic data's writer too"
configure_for_the_writer
configure
[ "$(stat -c %y "$work/build/source/empty.cpp")" = "$stamp" ] || fail "the writer's configure wrote empty.cpp again"
steps after_the_writer
grep -q "no work to do" "$work/after_the_writer.log" || fail "the writer's configure left work: $(cat "$work/after_the_writer.log")"
rm "$work/build/source/data/languages/en.xml"
steps gone
[ -s "$work/build/source/data/languages/en.xml" ] || fail "a data file whose copy was gone was not copied again"

[ $failures -eq 0 ] || exit 1
echo "build no work tests passed"
