#!/usr/bin/env bash
# Without a display that can be opened, the installed program and the run command say
# so in one line that names the display, and end with exit code 1: no hang, no crash,
# nothing on standard output, nothing built. A Wayland display that is not there does
# not keep the program from an X display that is.
source "$(dirname "${BASH_SOURCE[0]}")/e2e-support.sh"

prefix=$E2E_WORK/installed
e2e_install "$prefix"
runtime=$E2E_WORK/runtime
mkdir "$E2E_WORK/cwd" "$runtime" "$E2E_WORK/no-build"
chmod 700 "$runtime"

# A display number that no server has: no socket of it, and far above those that
# servers started with -displayfd take.
dead=""
for number in $(seq 7000 7999 | shuf); do
    [ -e "/tmp/.X11-unix/X$number" ] || { dead=:$number; break; }
done
[ -n "$dead" ] || e2e_fail "every display from :7000 to :7999 has a socket"
wayland=dorv-no-compositor

# The run command must answer before it builds: a cmake that is run fails the case.
printf '#!/bin/sh\necho "the run command ran cmake $*" >&2\nexit 99\n' >"$E2E_WORK/no-build/cmake"
chmod +x "$E2E_WORK/no-build/cmake"

# expect_refusal WHAT LINE [VARIABLE=VALUE...] -- COMMAND...: in an environment without
# any display but those given, COMMAND writes LINE alone on standard error and nothing
# on standard output, and ends with exit code 1.
expect_refusal() {
    local what=$1 line=$2 code=0 said
    shift 2
    local settings=()
    while [ "$1" != -- ]; do settings+=("$1"); shift; done
    shift
    e2e_step "$what"
    (cd "$E2E_WORK/cwd" &&
        exec env -u DISPLAY -u WAYLAND_DISPLAY -u WAYLAND_SOCKET -u QT_QPA_PLATFORM -u XDG_SESSION_TYPE \
            XDG_RUNTIME_DIR="$runtime" PATH="$E2E_WORK/no-build:$PATH" DORV_BUILD_DIR="$E2E_WORK/build" \
            "${settings[@]}" timeout --kill-after=5 30 "$@" </dev/null >"$E2E_WORK/out" 2>"$E2E_WORK/err") || code=$?
    said="standard output: \"$(cat "$E2E_WORK/out")\", standard error: \"$(cat "$E2E_WORK/err")\""
    [ "$code" -ne 124 ] && [ "$code" -ne 137 ] || e2e_fail "$what: still running after 30 s; $said"
    [ "$code" -eq 1 ] || e2e_fail "$what: exit code $code, expected 1; $said"
    [ ! -s "$E2E_WORK/out" ] || e2e_fail "$what: something on standard output; $said"
    [ "$(wc -l <"$E2E_WORK/err")" -eq 1 ] || e2e_fail "$what: expected one line on standard error; $said"
    [ "$(cat "$E2E_WORK/err")" = "$line" ] || e2e_fail "$what: expected \"$line\"; $said"
}

program=$prefix/bin/dorvexe
no_socket="there is no socket $runtime/$wayland"
# The line starts with the program's own name, whatever link started it.
expect_refusal "bin/dorvexe with DISPLAY and WAYLAND_DISPLAY unset" \
    "Dorvexe: No display to show windows on: DISPLAY is not set" -- "$program"
expect_refusal "bin/dorvexe with DISPLAY=$dead, where no X server is" \
    "Dorvexe: Cannot open the X display $dead: no X server listens on it" DISPLAY="$dead" -- "$program"
expect_refusal "bin/dorvexe with WAYLAND_DISPLAY=$wayland, which is not there" \
    "Dorvexe: Cannot open the Wayland display $wayland ($no_socket) or an X display (DISPLAY is not set)" \
    WAYLAND_DISPLAY="$wayland" -- "$program"
expect_refusal "bin/dorvexe with neither WAYLAND_DISPLAY=$wayland nor DISPLAY=$dead there" \
    "Dorvexe: Cannot open the Wayland display $wayland ($no_socket) or the X display $dead (no X server listens on it)" \
    WAYLAND_DISPLAY="$wayland" DISPLAY="$dead" -- "$program"

tour_hint="with neither DISPLAY nor WAYLAND_DISPLAY set, this command runs the tour instead."
expect_refusal "tools/run.sh with DISPLAY=$dead" \
    "Cannot open the X display $dead: no X server listens on it; $tour_hint" \
    DISPLAY="$dead" -- bash "$E2E_SOURCE/tools/run.sh"
expect_refusal "tools/run.sh with WAYLAND_DISPLAY=$wayland" \
    "Cannot open the Wayland display $wayland ($no_socket) or an X display (DISPLAY is not set); $tour_hint" \
    WAYLAND_DISPLAY="$wayland" -- bash "$E2E_SOURCE/tools/run.sh"
expect_refusal "tools/run.sh with neither WAYLAND_DISPLAY=$wayland nor DISPLAY=$dead there" \
    "Cannot open the Wayland display $wayland ($no_socket) or the X display $dead (no X server listens on it); $tour_hint" \
    WAYLAND_DISPLAY="$wayland" DISPLAY="$dead" -- bash "$E2E_SOURCE/tools/run.sh"

# Qt tries the Wayland display first, then the X display, which is there.
xs_start "$E2E_WORK/x"
e2e_step "bin/dorvexe with WAYLAND_DISPLAY=$wayland, not there, and DISPLAY=$DISPLAY, an X server with openbox"
xs_launch "$E2E_WORK/cwd" env WAYLAND_DISPLAY="$wayland" "$program"
main=$(xs_wait_window F_Main 90) || e2e_fail "F_Main did not show on $DISPLAY"
xs_click_close_box "$main"
xs_wait_exit "$XS_APP_PID" 15 || e2e_fail "the program still runs 15 s after its main window closed"
[ "$XS_EXIT_CODE" -eq 0 ] || e2e_fail "the program ended with exit code $XS_EXIT_CODE, expected 0"

e2e_step "passed"
