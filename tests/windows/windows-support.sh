# Shared by the end-to-end tests of the Windows build. Source it with the test's
# arguments (BUILD_DIR CMAKE_COMMAND FAILURE_DIR, BUILD_DIR the Windows build's):
# it gives what tests/e2e/e2e-support.sh gives, and a Wine prefix of the test's
# own, whose server and services end with the test.
source "$(dirname "${BASH_SOURCE[0]}")/../e2e/e2e-support.sh"

WINE_RUN=$E2E_SOURCE/tools/wine-run.sh
export DORV_WINEPREFIX=$E2E_WORK/wine-prefix
WINESERVER=/usr/lib/wine/wineserver64

# The prefix's server outlives its programs by a minute; its services were
# started for this test alone.
wine_end() { WINEPREFIX=$DORV_WINEPREFIX "$WINESERVER" -k 2>/dev/null || true; }
trap 'status=$?; wine_end; (exit $status); e2e_on_exit' EXIT

# wine_program_pid LAUNCHED: the process below the one started by xs_launch that
# runs the Windows program (Wine's loader, under its own name), or nothing.
wine_program_pid() {
    local pid
    for pid in $(pgrep -P "$1" 2>/dev/null); do
        grep -qi 'Dorvexe\.exe$' "/proc/$pid/maps" 2>/dev/null && { printf '%s\n' "$pid"; return 0; }
    done
    return 1
}

# Wine draws the forms' 8 pt texts small and smoothed, which tesseract misreads
# in one way or another depending on how the picture is enlarged.
XS_OCR_WAYS=("${XS_WINE_OCR_WAYS[@]}")
