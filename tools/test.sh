#!/usr/bin/env bash
# Builds everything and runs every test.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

# The end-to-end tests run the program on a virtual X server and read its windows.
ensure_packages xvfb openbox xdotool x11-utils imagemagick tesseract-ocr tesseract-ocr-eng tesseract-ocr-rus \
    desktop-file-utils
build_tree -DDORV_BUILD_TESTS=ON
cd "$BUILD"
ctest --output-on-failure -j "$JOBS"
