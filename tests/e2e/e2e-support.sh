# Shared by the end-to-end tests. Source it with the test's arguments:
#   BUILD_DIR CMAKE_COMMAND FAILURE_DIR
# It gives a work directory removed at the end, installing the build tree into
# it, and failing with what the screen showed.
set -euo pipefail

if [ $# -ne 3 ]; then
    printf 'usage: %s BUILD_DIR CMAKE_COMMAND FAILURE_DIR\n' "$0" >&2
    exit 2
fi
E2E_BUILD=$1
E2E_CMAKE=$2
E2E_FAILURES=$3
E2E_NAME=$(basename "$0" .sh)
E2E_SOURCE=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
source "$E2E_SOURCE/tools/xsession.sh"

E2E_WORK=$(mktemp -d "${TMPDIR:-/tmp}/dorv-e2e.XXXXXX")
E2E_REPORTED=no

e2e_step() { printf -- '-- %s\n' "$*"; }

# e2e_fail MESSAGE: says what went wrong and what the screen showed, and ends the test.
e2e_fail() {
    printf 'FAILED: %s\n' "$*" >&2
    e2e_report
    exit 1
}

e2e_report() {
    [ "$E2E_REPORTED" = no ] || return 0
    E2E_REPORTED=yes
    if [ "$XS_STARTED" = yes ]; then
        local saved
        saved="$E2E_FAILURES/$E2E_NAME-$(date +%Y%m%d-%H%M%S)-$$"
        mkdir -p "$saved"
        xs_shot_screen "$saved/screen.png" 2>/dev/null || true
        cp "$XS_DIR"/shots/*.png "$saved/" 2>/dev/null || true
        printf 'Windows shown: %s\n' "$(xs_describe_windows)" >&2
        # Every window, mapped or not, and what the window manager said: whether a window
        # that never showed was made at all.
        xwininfo -root -tree >"$saved/windows.txt" 2>&1 || true
        cp "$XS_DIR/openbox.log" "$saved/" 2>/dev/null || true
        printf 'All windows, mapped or not (%s), those with a title:\n%s\n' "$saved/windows.txt" \
            "$(grep -E '^ +0x[0-9a-f]+ "' "$saved/windows.txt" | head -n 20)" >&2
        printf 'Processes: %s\n' "$(xs_describe_processes)" >&2
        # Where a program that still runs is stuck.
        local pid
        for pid in "${XS_APP_PIDS[@]}"; do
            xs_running "$pid" && command -v gdb >/dev/null || continue
            timeout 60 gdb -p "$pid" -batch -ex 'thread apply all bt' >"$saved/program-$pid-stacks.txt" 2>&1 || true
            printf 'Stacks of the program %s (%s):\n%s\n' "$pid" "$saved/program-$pid-stacks.txt" \
                "$(grep -E '^(Thread|#)' "$saved/program-$pid-stacks.txt" | head -n 60)" >&2
        done
        [ -n "$XS_LAST_SHOT" ] && printf 'Last read of a window: %s, OCR read: "%s"\n' \
            "$saved/$(basename "$XS_LAST_SHOT")" "$(printf '%s' "$XS_LAST_TEXT" | tr '\n' '|')" >&2
        printf 'The screen at the failure: %s\nAll pictures of this run: %s\n' "$saved/screen.png" "$saved" >&2
    fi
    local output
    for output in "${XS_DIR:-/nonexistent}"/program-*.out "${XS_DIR:-/nonexistent}"/program-*.err; do
        [ -s "$output" ] && printf '%s:\n%s\n' "$(basename "$output")" "$(cat "$output")" >&2
    done
    return 0
}

e2e_on_exit() {
    local status=$?
    [ "$status" -eq 0 ] || e2e_report
    xs_stop
    rm -rf "$E2E_WORK"
    exit "$status"
}
trap e2e_on_exit EXIT
# Stopped from outside (ctest's timeout, ^C): still end the X server and the program.
trap 'printf "FAILED: stopped by SIGTERM\n" >&2; exit 143' TERM
trap 'printf "FAILED: stopped by SIGINT\n" >&2; exit 130' INT

# e2e_install PREFIX [--component NAME]: installs the build tree with cmake --install. One
# installation at a time: each rewrites the build tree's install_manifest.txt. The tests
# themselves run side by side.
e2e_install() {
    local prefix=$1
    shift
    flock "$E2E_BUILD/install_manifest.lock" "$E2E_CMAKE" --install "$E2E_BUILD" --prefix "$prefix" "$@" \
        >"$E2E_WORK/install.log" 2>&1 ||
        e2e_fail "cmake --install $E2E_BUILD --prefix $prefix $* failed: $(cat "$E2E_WORK/install.log")"
}

# e2e_near WHAT ACTUAL EXPECTED: two numbers within 2 of each other (window managers and
# toolkits round).
e2e_near() {
    local difference=$(($2 - $3))
    [ "${difference#-}" -le 2 ] || e2e_fail "$1 is $2, expected $3"
}

# e2e_build_example NAME PREFIX BUILD_DIR: configures and builds examples/NAME, a project of its
# own, against the development part installed in PREFIX, as README.md and docs/sdk.md say.
e2e_build_example() {
    "$E2E_CMAKE" -S "$E2E_SOURCE/examples/$1" -B "$3" -DCMAKE_PREFIX_PATH="$2" >"$E2E_WORK/example.log" 2>&1 ||
        e2e_fail "configuring examples/$1 against $2 failed: $(cat "$E2E_WORK/example.log")"
    "$E2E_CMAKE" --build "$3" -j 4 >"$E2E_WORK/example.log" 2>&1 ||
        e2e_fail "building examples/$1 against $2 failed: $(cat "$E2E_WORK/example.log")"
}
