#!/usr/bin/env bash
# Builds Dorvexe and starts it on the user's display.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    say "No display to show Dorvexe on: DISPLAY and WAYLAND_DISPLAY are not set."
    exit 1
fi
build_tree -DDORV_BUILD_TESTS=OFF
exec "$BUILD/bin/Dorvexe"
