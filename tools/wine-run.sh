#!/bin/bash
# Runs a Windows program of the build under wine64, in a Wine prefix of the
# build's own, created on first use.
#
#   wine-run.sh --prefix DIR PROGRAM [ARGUMENTS...]   run PROGRAM (exit status is its own)
#   wine-run.sh --prefix DIR --stop                   end the prefix's wineserver and its services
#
# The prefix uses Wine's null graphics driver: windows exist, take messages,
# focus and input and are painted into memory, with no X display at all, so
# that tests need none and no window manager can reorder what they check.
# DORV_WINE_DISPLAY=x11 uses Wine's X11 driver on $DISPLAY instead (an Xvfb
# of the caller's, or the user's own screen) to look at the windows.
#
# The C++ run-time DLLs of MinGW-w64 are found through WINEPATH, so programs
# need no copy of them beside them.
set -euo pipefail

prefix=
if [[ ${1:-} == --prefix ]]; then
    prefix=$2
    shift 2
fi
[[ -n $prefix ]] || { echo "wine-run.sh: --prefix DIR comes first" >&2; exit 2; }
[[ $# -gt 0 ]] || { echo "wine-run.sh: no program to run" >&2; exit 2; }

wine=${DORV_WINE:-/usr/lib/wine/wine64}
wineserver=${DORV_WINESERVER:-/usr/lib/wine/wineserver}
export WINEPREFIX=$(realpath -m "$prefix")
export WINEDEBUG=${WINEDEBUG:--all}
# Neither Mono nor Gecko: no installer dialog, and no time spent asking. No
# debugger either: a program that crashes would wait in it for good, with no
# display to show its dialog on; without it the run ends with the crash.
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml,winedbg.exe=}

if [[ $1 == --stop ]]; then
    [[ -d $WINEPREFIX ]] && "$wineserver" -k 2>/dev/null || true
    exit 0
fi

driver=null
[[ ${DORV_WINE_DISPLAY:-null} == x11 ]] && driver=x11

# One run makes the prefix; the others wait for it. wineboot returns before
# the prefix's services are done, and the first window of a program started
# before then finds no desktop: wait for the server to be idle.
mkdir -p "$(dirname "$WINEPREFIX")"
exec 9>"$WINEPREFIX.lock"
flock 9
if [[ ! -f $WINEPREFIX/.dorv-ready ]]; then
    DISPLAY= "$wine" wineboot --init >/dev/null 2>&1
    "$wineserver" -w
    touch "$WINEPREFIX/.dorv-ready"
fi
# The driver is read when the prefix's desktop starts: a change takes effect
# once the server has ended.
if [[ $(cat "$WINEPREFIX/.dorv-driver" 2>/dev/null || true) != "$driver" ]]; then
    "$wineserver" -k 2>/dev/null || true
    "$wineserver" -w 2>/dev/null || true
    if [[ $driver == null ]]; then
        DISPLAY= "$wine" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1
    else
        DISPLAY= "$wine" reg delete 'HKCU\Software\Wine\Drivers' /v Graphics /f >/dev/null 2>&1 || true
    fi
    "$wineserver" -k 2>/dev/null || true
    "$wineserver" -w 2>/dev/null || true
    echo "$driver" >"$WINEPREFIX/.dorv-driver"
fi
flock -u 9

runtime="Z:\\usr\\lib\\gcc\\x86_64-w64-mingw32\\12-posix;Z:\\usr\\x86_64-w64-mingw32\\lib"
export WINEPATH="$runtime${WINEPATH:+;$WINEPATH}"
[[ $driver == null ]] && unset DISPLAY
exec "$wine" "$@"
