#!/usr/bin/env bash
# Builds the Windows modules and the tests that have a meaning there, and runs
# them under Wine, in a Wine prefix of the build's own.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

build_windows_tree -DDORV_BUILD_TESTS=ON
cd "$WINDOWS_BUILD"
status=0
ctest --output-on-failure -j "$JOBS" || status=$?
# The prefixes' servers and services end with the run.
for prefix in "$WINDOWS_BUILD"/wine-prefix*/; do
    [ -f "$prefix/system.reg" ] && WINEPREFIX=${prefix%/} /usr/lib/wine/wineserver64 -k 2>/dev/null || true
done
exit "$status"
