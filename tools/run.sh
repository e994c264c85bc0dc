#!/usr/bin/env bash
# Builds Dorvexe and starts it on the user's display. With no display it runs the tour
# instead: the program on a virtual X server, with pictures of each step.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    # Into the build tree: the pictures in docs/tour/ are the committed ones.
    say "No display (DISPLAY and WAYLAND_DISPLAY are not set): running the tour on a virtual X server instead; its pictures go to $BUILD/tour/."
    exec bash "$ROOT/tools/tour.sh" "$BUILD/tour"
fi
build_tree -DDORV_BUILD_TESTS=OFF
exec "$BUILD/bin/Dorvexe"
