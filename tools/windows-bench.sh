#!/usr/bin/env bash
# Builds the Windows benchmarks (a Release build of their own, build-windows-bench/)
# and runs them under Wine: the run-time path against LoadLibraryExW,
# GetProcAddress and FreeLibrary, and the start-up to the window shown against a
# bare Win32 program. Ends with one line per pair: "ratio NAME VALUE GOAL".
# The figures are Wine's loader's and window system's, not Windows'.
#   tools/windows-bench.sh           the full run (about a minute)
#   tools/windows-bench.sh --smoke   each benchmark once: proves they run
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

SMOKE=0
for Argument in "$@"; do
    case "$Argument" in
    --smoke) SMOKE=1 ;;
    *) say "usage: tools/windows-bench.sh [--smoke]"; exit 2 ;;
    esac
done
WINDOWS_BUILD=${DORV_WINDOWS_BENCH_DIR:-$ROOT/build-windows-bench}
build_windows_tree -DCMAKE_BUILD_TYPE=Release -DDORV_BUILD_TESTS=OFF -DDORV_BUILD_BENCHMARKS=ON >/dev/null
BIN=$WINDOWS_BUILD/bin
status=0
if [ "$SMOKE" -eq 1 ]; then
    "$ROOT/tools/wine-run.sh" "$BIN/WindowsBench.exe" --smoke || status=$?
    "$ROOT/tools/wine-run.sh" "$BIN/StartupBench.exe" --runs=1 --warmups=0 || status=$?
else
    "$ROOT/tools/wine-run.sh" "$BIN/WindowsBench.exe" || status=$?
    "$ROOT/tools/wine-run.sh" "$BIN/StartupBench.exe" --runs=21 --warmups=2 || status=$?
fi
WINEPREFIX=$WINDOWS_BUILD/wine-prefix /usr/lib/wine/wineserver64 -k 2>/dev/null || true
exit "$status"
