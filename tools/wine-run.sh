#!/usr/bin/env bash
# Runs a Windows program under Wine, in a prefix of its own: DORV_WINEPREFIX, or
# wine-prefix/ beside the program's directory.
#
# The prefix uses Wine's null graphics driver: windows exist, take messages,
# focus and input and are painted into memory, with no X display at all, so
# that tests need none and no window manager can reorder what they check.
# DORV_WINE_DISPLAY=x11 uses Wine's X11 driver on $DISPLAY instead (an Xvfb,
# or the user's own screen). Wine's own messages are silenced, and its
# debugger is never started: a program that crashes would wait in it for good.
set -euo pipefail
program=$1
shift
prefix=${DORV_WINEPREFIX:-$(cd "$(dirname "$program")/.." && pwd)/wine-prefix}
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver64
export WINEPREFIX=$prefix WINEDEBUG=${WINEDEBUG:--all} WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml,winedbg.exe=}
driver=null
[ "${DORV_WINE_DISPLAY:-null}" = x11 ] && driver=x11

# Programs started side by side would each make the prefix, or each start its
# server: one of them does, under a lock, and the server stays a minute after
# its last program so that the next ones find it. What starts here outlives
# the lock's holder; the lock is let go explicitly.
mkdir -p "$(dirname "$prefix")"
exec 9>"$prefix.lock"
flock 9
if [ ! -f "$prefix/.dorv-ready" ]; then
    DISPLAY= "$wine" wineboot --init >/dev/null 2>&1 </dev/null
    "$wineserver" -w
    touch "$prefix/.dorv-ready"
fi
# The driver is read when the prefix's desktop starts: a change takes effect
# once the server has ended.
if [ "$(cat "$prefix/.dorv-driver" 2>/dev/null || true)" != "$driver" ]; then
    "$wineserver" -k 2>/dev/null || true
    "$wineserver" -w 2>/dev/null || true
    if [ $driver = null ]; then
        DISPLAY= "$wine" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1 </dev/null
    else
        DISPLAY= "$wine" reg delete 'HKCU\Software\Wine\Drivers' /v Graphics /f >/dev/null 2>&1 </dev/null || true
    fi
    "$wineserver" -w 2>/dev/null || true
    echo "$driver" >"$prefix/.dorv-driver"
fi
"$wineserver" -p60 >/dev/null 2>&1 </dev/null || true
flock -u 9
exec 9>&-
[ $driver = null ] && unset DISPLAY

[ -t 1 ] && exec "$wine" "$program" "$@"
# The services that the program's start brings up live on with the server and
# inherit its output: a reader of a pipe would wait for them. The program's
# output goes through files instead.
output=$(mktemp)
errors=$(mktemp)
trap 'rm -f "$output" "$errors"' EXIT
status=0
"$wine" "$program" "$@" >"$output" 2>"$errors" </dev/null || status=$?
cat "$output"
cat "$errors" >&2
exit "$status"
