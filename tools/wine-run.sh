#!/usr/bin/env bash
# Runs a Windows program under Wine, in a prefix of its own: DORV_WINEPREFIX, or
# wine-prefix/ beside the program's directory. Wine's own messages are silenced,
# and its debugger is never started (it would wait for a user).
set -euo pipefail
program=$1
shift
prefix=${DORV_WINEPREFIX:-$(cd "$(dirname "$program")/.." && pwd)/wine-prefix}
export WINEPREFIX=$prefix WINEDEBUG=${WINEDEBUG:--all} WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml,winedbg.exe=}
# Programs started side by side would each make the prefix, or each start its
# server: one of them does, under a lock, and the server stays a minute after
# its last program so that the next ones find it.
(
    flock 9
    # What starts here outlives the block: it must not hold the lock.
    [ -f "$prefix/system.reg" ] || /usr/lib/wine/wine64 wineboot -i >/dev/null 2>&1 9>&-
    /usr/lib/wine/wineserver64 -p60 >/dev/null 2>&1 9>&- || true
) 9>"$prefix.lock"
[ -t 1 ] && exec /usr/lib/wine/wine64 "$program" "$@"
# The services that the program's start brings up live on with the server and
# inherit its output: a reader of a pipe would wait for them. The program's
# output goes through files instead.
output=$(mktemp)
errors=$(mktemp)
trap 'rm -f "$output" "$errors"' EXIT
status=0
/usr/lib/wine/wine64 "$program" "$@" >"$output" 2>"$errors" </dev/null || status=$?
cat "$output"
cat "$errors" >&2
exit "$status"
