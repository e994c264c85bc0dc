#!/usr/bin/env bash
# Builds the benchmarks in their own build directory and runs every pair, each
# against its floor on this machine, in one run; prints the table of ratios and
# ends with one line per pair: "ratio NAME VALUE GOAL" (GOAL "-": reported only).
#   tools/bench.sh           the full run (a few minutes)
#   tools/bench.sh --smoke   every benchmark once, with a tiny time: proves they run
# DORV_BENCH_DIR overrides the build directory (default: build-bench/).
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

SMOKE=0
for Argument in "$@"; do
    case "$Argument" in
    --smoke) SMOKE=1 ;;
    *) say "usage: tools/bench.sh [--smoke]"; exit 2 ;;
    esac
done

# A Release build without the tests: the modules are then of the size that an
# installation (stripped of debug information) has, which the package loader
# reads whole, and the program directory, which it scans, holds little more
# than an installation does.
BUILD=${DORV_BENCH_DIR:-$ROOT/build-bench}
# The start-up pairs run on virtual X servers of their own, bare and under openbox.
ensure_packages libbenchmark-dev libxcb1-dev xvfb openbox
build_tree -DCMAKE_BUILD_TYPE=Release -DDORV_BUILD_TESTS=OFF -DDORV_BUILD_BENCHMARKS=ON -DDORV_BUILD_FUZZERS=OFF >/dev/null

BIN=$BUILD/bin
LOG=$BUILD/bench-runs.log
if [ "$SMOKE" -eq 1 ]; then
    IN_PROCESS=(--benchmark_min_time=0.001 --benchmark_repetitions=1)
    STARTUP=(--runs=1 --warmups=0)
else
    # Repetitions in random order: each pair's two sides alternate through
    # the run, and each side is the median of its repetitions.
    IN_PROCESS=(--benchmark_min_time=0.1 --benchmark_repetitions=15 --benchmark_enable_random_interleaving=true
                --benchmark_report_aggregates_only=true)
    STARTUP=(--runs=61 --warmups=2)
fi

# A pair that gives no result fails the run, after the table is printed.
FAILED=0
say "Running the in-process benchmarks (their runs go to $LOG)"
IN_PROCESS_TABLE=$(QT_QPA_PLATFORM=offscreen "$BIN/DorvBench" "${IN_PROCESS[@]}" 2>"$LOG") || FAILED=1
say "Running the start-up benchmark"
STARTUP_TABLE=$("$BIN/StartupBench" "${STARTUP[@]}") || FAILED=1

BUILD_TYPE=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$BUILD/CMakeCache.txt")
printf 'Dorv benchmarks, %s, %s cores (nproc), %s build%s\n\n' "$(date '+%Y-%m-%d %H:%M %Z')" "$(nproc)" \
    "$BUILD_TYPE" "$([ "$SMOKE" -eq 1 ] && echo ', smoke run: the values mean nothing')"
grep -v '^ratio ' <<<"$IN_PROCESS_TABLE" || true
grep -v '^ratio ' <<<"$STARTUP_TABLE" || true
grep '^ratio ' <<<"$IN_PROCESS_TABLE" || true
grep '^ratio ' <<<"$STARTUP_TABLE" || true
if [ "$FAILED" -ne 0 ]; then
    grep -iE 'error|gave no result' "$LOG" >&2 || true
    say "Some benchmarks gave no result (see above and $LOG)."
    exit 1
fi
