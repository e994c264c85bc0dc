#!/usr/bin/env bash
# Builds everything and runs every test.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

build_tree -DDORV_BUILD_TESTS=ON
cd "$BUILD"
ctest --output-on-failure -j "$JOBS"
