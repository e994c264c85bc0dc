#!/usr/bin/env bash
# With no display, the installed program says so in one line and ends with exit code 1:
# no hang, no crash, nothing on standard output.
source "$(dirname "${BASH_SOURCE[0]}")/e2e-support.sh"

prefix=$E2E_WORK/installed
e2e_install "$prefix"
mkdir "$E2E_WORK/cwd"

e2e_step "bin/dorvexe with DISPLAY and WAYLAND_DISPLAY unset"
code=0
(cd "$E2E_WORK/cwd" &&
    exec env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM XDG_RUNTIME_DIR="$E2E_WORK" \
        timeout --kill-after=5 30 "$prefix/bin/dorvexe" </dev/null >"$E2E_WORK/out" 2>"$E2E_WORK/err") || code=$?
said="standard output: \"$(cat "$E2E_WORK/out")\", standard error: \"$(cat "$E2E_WORK/err")\""
[ "$code" -ne 124 ] && [ "$code" -ne 137 ] || e2e_fail "the program was still running after 30 s; $said"
[ "$code" -eq 1 ] || e2e_fail "exit code $code, expected 1; $said"
[ ! -s "$E2E_WORK/out" ] || e2e_fail "the program wrote to standard output; $said"
[ "$(wc -l <"$E2E_WORK/err")" -eq 1 ] || e2e_fail "expected one line on standard error; $said"
# The line starts with the program's own name, whatever link started it.
grep -qx 'Dorvexe: No display to show windows on: DISPLAY is not set' "$E2E_WORK/err" ||
    e2e_fail "unexpected message; $said"

e2e_step "passed"
