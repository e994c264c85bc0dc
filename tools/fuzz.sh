#!/usr/bin/env bash
# Builds the fuzz targets with clang's libFuzzer in a build directory of their
# own and runs each for a bounded time, starting from the real form
# descriptions and resources. A crash, a broken check, a leak or a hang fails
# the run; its input is kept in <build>/fuzz/findings/<target>/.
#
#   tools/fuzz.sh [SECONDS] [TARGET...]
#
#   SECONDS                 time per target (default 20, or DORV_FUZZ_SECONDS)
#   TARGET                  only these (form_lexer, form_parser, resource_directory,
#                           package_info, version_info, utf16_text, icon, module_file)
#   DORV_FUZZ_BUILD_DIR     the build directory (default: build-fuzz/)
#
# The inputs that grew the coverage are kept in <build>/fuzz/corpus/<target>/
# and are the next run's starting point. A crash, once fixed, gets a
# regression input in fuzz/regressions/<target>/, which the test suite replays.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

SECONDS_EACH=${1:-${DORV_FUZZ_SECONDS:-20}}
[ $# -gt 0 ] && shift
BUILD=${DORV_FUZZ_BUILD_DIR:-$ROOT/build-fuzz}
case "$SECONDS_EACH" in
    ''|*[!0-9]*) say "The time per target is a number of seconds, not '$SECONDS_EACH'"; exit 2 ;;
esac

ensure_packages clang-14 libclang-rt-14-dev cmake make pkg-config qt6-base-dev libelf-dev nlohmann-json3-dev
# Only the readers are built: nothing of Qt is compiled with clang.
cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++-14 \
    -DDORV_BUILD_FUZZERS=ON -DDORV_BUILD_TESTS=OFF -DDORV_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build "$BUILD" --target fuzzers -j "$JOBS"

TARGETS=("$@")
[ ${#TARGETS[@]} -gt 0 ] || TARGETS=(form_lexer form_parser resource_directory package_info version_info utf16_text icon module_file)

# The module file reader starts from the modules of the main build, if there
# is one, without their debug information, which would only make them long.
modules=$BUILD/fuzz/starting-inputs/module_file
mkdir -p "$modules"
for module in "${DORV_BUILD_DIR:-$ROOT/build}"/bin/{Dorvexe,Dorvbpl1.bpl,Dorvbpl2.bpl,UniqueSymbol.bpl,ThreadExit.bpl,NoDelete.bpl}; do
    [ -f "$module" ] && strip --strip-debug -o "$modules/$(basename "$module")" "$module"
done
[ -n "$(ls -A "$modules")" ] || say "No main build with modules: module_file starts from nothing"

# One target's run; its outcome goes into its own file for the summary.
fuzz_one() {
    local target=$1 program=$BUILD/fuzz/fuzz_$1
    local corpus=$BUILD/fuzz/corpus/$target findings=$BUILD/fuzz/findings/$target log=$BUILD/fuzz/$target.log
    mkdir -p "$corpus" "$findings"
    # New inputs go to the first directory; the starting inputs stay as they are.
    if "$program" -max_total_time="$SECONDS_EACH" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
        -print_final_stats=1 -artifact_prefix="$findings/" \
        "$corpus" "$BUILD/fuzz/starting-inputs/$target" >"$log" 2>&1; then
        runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
        echo "$target: ${runs:-?} executions in $SECONDS_EACH s, no finding" >"$log.outcome"
    else
        echo "$target: FINDING, see $log and $findings/" >"$log.outcome"
        tail -40 "$log" >&2
        return 1
    fi
}

for target in "${TARGETS[@]}"; do
    if [ ! -x "$BUILD/fuzz/fuzz_$target" ]; then
        say "No fuzz target $target"
        exit 2
    fi
    rm -f "$BUILD/fuzz/$target.log.outcome"
done

# The targets run side by side, one a core.
say "Fuzzing ${TARGETS[*]} for $SECONDS_EACH s each, $JOBS at a time"
status=0
running=0
for target in "${TARGETS[@]}"; do
    if [ "$running" -ge "$JOBS" ]; then
        wait -n || status=1
        running=$((running - 1))
    fi
    fuzz_one "$target" &
    running=$((running + 1))
done
while [ "$running" -gt 0 ]; do
    wait -n || status=1
    running=$((running - 1))
done
for target in "${TARGETS[@]}"; do
    cat "$BUILD/fuzz/$target.log.outcome" 2>/dev/null || { echo "$target: no outcome"; status=1; }
done >&2
exit "$status"
