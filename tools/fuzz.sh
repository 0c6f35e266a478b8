#!/bin/sh
# Builds the fuzz targets of the window-free core natively (clang, libFuzzer,
# AddressSanitizer, UndefinedBehaviorSanitizer) in $KORVAN_BUILD_DIR/fuzz and
# runs them on their seed corpus in tests/fuzz/corpus/<target>.
#
#   tools/fuzz.sh                 every target for a bounded number of runs
#                                 (what ./test.sh does); non-zero on a finding
#   tools/fuzz.sh TARGET [ARGS]   one target (korvan, vt, telnet, hostfile,
#                                 cmdline) until stopped with Ctrl+C; ARGS go
#                                 to libFuzzer, e.g. -max_total_time=600 -jobs=2
#
# New inputs go to build/fuzz/work/TARGET, never into the repository; a crash
# is saved as build/fuzz/crash-TARGET-* (add it to the corpus once fixed).
set -e
cd "$(dirname "$0")/.."
B="${KORVAN_BUILD_DIR:-build}/fuzz"
TARGETS="korvan vt telnet hostfile cmdline"
RUNS="${KORVAN_FUZZ_RUNS:-20000}"

if [ ! -f "$B/build.ninja" ]; then
    cmake -S tests/fuzz -B "$B" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=None >/dev/null
fi
cmake --build "$B" >/dev/null

run() {
    t="$1"
    shift
    mkdir -p "$B/work/$t"
    "$B/fuzz_$t" -artifact_prefix="$B/crash-$t-" -max_len=8192 "$@" "$B/work/$t" "tests/fuzz/corpus/$t"
}

if [ $# -gt 0 ]; then
    t="$1"
    shift
    run "$t" "$@"
    exit $?
fi

status=0
for t in $TARGETS; do
    if run "$t" -runs="$RUNS" >"$B/$t.log" 2>&1; then
        echo "fuzz_$t: $(grep -o 'Done [0-9]* runs' "$B/$t.log" | tail -1), no finding"
    else
        echo "fuzz_$t: FOUND A FAULT (see $B/$t.log):"
        grep -E 'invariant|ERROR|runtime error|SUMMARY' "$B/$t.log" | head -5
        status=1
    fi
done
exit $status
