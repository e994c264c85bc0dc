#!/usr/bin/env bash
# Builds the whole tree with AddressSanitizer, LeakSanitizer and
# UndefinedBehaviorSanitizer in a build directory of its own and runs every
# test there. Any report of a sanitizer ends the program that made it with a
# failure, so it fails its test; the counts of reports are printed at the end.
#
#   DORV_SANITIZE_BUILD_DIR  the build directory (default: build-sanitize/)
#   DORV_LONG_RUN_CYCLES     cycles of the long runs (default here: 2000;
#                            10000 for the full run)
#   DORV_JOBS                parallel jobs (default: every core)
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

BUILD=${DORV_SANITIZE_BUILD_DIR:-$ROOT/build-sanitize}
ensure_packages xvfb openbox xdotool x11-utils imagemagick tesseract-ocr tesseract-ocr-eng tesseract-ocr-rus
build_tree -DDORV_SANITIZE=ON -DDORV_BUILD_TESTS=ON -DDORV_BUILD_BENCHMARKS=OFF

# Every report ends the process with a failure and shows where it came from.
# Leaks of third-party libraries that are not ours are listed, with the
# reason for each, in the suppressions file.
export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:print_stacktrace=1:check_initialization_order=1:verify_asan_link_order=0"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export LSAN_OPTIONS="suppressions=$ROOT/tests/faults/suppressions/lsan.txt:print_suppressions=0"
export DORV_LONG_RUN_CYCLES=${DORV_LONG_RUN_CYCLES:-2000}

cd "$BUILD"
status=0
ctest --output-on-failure -j "$JOBS" || status=$?

log=$BUILD/Testing/Temporary/LastTest.log
count() { grep -c -- "$1" "$log" 2>/dev/null || true; }
say "Sanitizer reports: AddressSanitizer $(count 'ERROR: AddressSanitizer'), LeakSanitizer $(count 'ERROR: LeakSanitizer')," \
    "UndefinedBehaviorSanitizer $(count 'runtime error:')"
exit "$status"
