#!/usr/bin/env bash
# Builds Dorvexe.exe, Vcl50.bpl, Dorvbpl1.bpl and Dorvbpl2.bpl as Windows modules
# with MinGW-w64, beside the C++ run time's DLLs, in build-windows/bin/; where a
# display is set, starts the program there under Wine.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

build_windows_tree -DDORV_BUILD_TESTS=OFF
say "The Windows modules are in $WINDOWS_BUILD/bin/."
if [ -z "${DISPLAY:-}" ]; then
    say "No display (DISPLAY is not set): not starting it. With one: $ROOT/tools/wine-run.sh $WINDOWS_BUILD/bin/Dorvexe.exe"
    exit 0
fi
exec "$ROOT/tools/wine-run.sh" "$WINDOWS_BUILD/bin/Dorvexe.exe"
