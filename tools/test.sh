#!/usr/bin/env bash
# Builds everything and runs every test: the whole suite, the whole suite again
# under AddressSanitizer, LeakSanitizer and UndefinedBehaviorSanitizer, and a
# bounded fuzzing of the readers. Fails when any of them fails.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

# The end-to-end tests run the program on a virtual X server and read its windows.
ensure_packages xvfb openbox xdotool x11-utils imagemagick tesseract-ocr tesseract-ocr-eng tesseract-ocr-rus \
    desktop-file-utils
build_tree -DDORV_BUILD_TESTS=ON

failed=()
(cd "$BUILD" && ctest --output-on-failure -j "$JOBS") || failed+=("the test suite")
bash "$ROOT/tools/sanitized-tests.sh" || failed+=("the test suite under the sanitizers")
bash "$ROOT/tools/fuzz.sh" || failed+=("the fuzzing")

if [ ${#failed[@]} -ne 0 ]; then
    say "Failed: ${failed[*]}."
    exit 1
fi
say "Every test passed."
