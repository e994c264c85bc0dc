#!/usr/bin/env bash
# Builds Dorvexe and starts it on the user's display. With no display it runs the tour
# instead: the program on a virtual X server, with pictures of each step. A display that
# plainly cannot be opened is said in one line before anything is built.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    # Into the build tree: the pictures in docs/tour/ are the committed ones.
    say "No display (DISPLAY and WAYLAND_DISPLAY are not set): running the tour on a virtual X server instead; its pictures go to $BUILD/tour/."
    exec bash "$ROOT/tools/tour.sh" "$BUILD/tour"
fi

# x_problem, wayland_problem: why the display cannot be opened, as far as a shell can
# tell (the program checks again, and answers where this cannot tell: a server on
# another host, a socket left by a server that has gone); nothing when it may be.
x_problem() {
    local number
    case ${DISPLAY:-} in
    '') echo "DISPLAY is not set"; return 0 ;;
    :[0-9]* | unix:[0-9]*) number=${DISPLAY#*:} ;;
    localhost:[0-9]*) number=${DISPLAY#*:}; number=${number%%.*}
        (exec 3<>"/dev/tcp/127.0.0.1/$((6000 + number))") 2>/dev/null || echo "no X server listens on it"
        return 0 ;;
    *) return 0 ;;
    esac
    number=${number%%.*}
    [[ $number =~ ^[0-9]+$ ]] || return 0
    [ -S "/tmp/.X11-unix/X$number" ] && return 0
    case $DISPLAY in :*) (exec 3<>"/dev/tcp/127.0.0.1/$((6000 + number))") 2>/dev/null && return 0 ;; esac
    echo "no X server listens on it"
}
wayland_problem() {
    local name=${WAYLAND_DISPLAY:-wayland-0} path
    path=$name
    if [ "${name#/}" = "$name" ]; then
        [ -n "${XDG_RUNTIME_DIR:-}" ] || { echo "XDG_RUNTIME_DIR is not set"; return 0; }
        path=$XDG_RUNTIME_DIR/$name
    fi
    [ -S "$path" ] || echo "there is no socket $path"
    return 0
}

# As Qt 6.4 chooses, the Wayland display first where WAYLAND_DISPLAY is set or the
# session is a Wayland one, then the X display; a platform chosen by QT_QPA_PLATFORM
# is left to the program.
if [ -z "${QT_QPA_PLATFORM:-}" ]; then
    x=$(x_problem)
    if [ -n "$x" ]; then
        x_name="the X display ${DISPLAY:-}"
        [ -n "${DISPLAY:-}" ] || x_name="an X display"
        if [ -n "${WAYLAND_DISPLAY+set}" ] || [ "${XDG_SESSION_TYPE:-}" = wayland ]; then
            wayland=$(wayland_problem)
            [ -z "$wayland" ] ||
                problem="Cannot open the Wayland display ${WAYLAND_DISPLAY:-wayland-0} ($wayland) or $x_name ($x)"
        else
            problem="Cannot open $x_name: $x"
        fi
        if [ -n "${problem:-}" ]; then
            say "$problem; with neither DISPLAY nor WAYLAND_DISPLAY set, this command runs the tour instead."
            exit 1
        fi
    fi
fi

build_tree -DDORV_BUILD_TESTS=OFF
exec "$BUILD/bin/Dorvexe"
