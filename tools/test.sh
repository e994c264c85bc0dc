#!/usr/bin/env bash
# Builds everything and runs every test: the whole suite, the whole suite again
# under AddressSanitizer, LeakSanitizer and UndefinedBehaviorSanitizer, a
# bounded fuzzing of the readers, and the Debian packages on this machine as on
# a fresh one (installed, used and removed again; skipped, and said so, without
# root or sudo). Fails when any of them fails.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

# The end-to-end tests run the program on a virtual X server and read its windows.
ensure_packages xvfb openbox xdotool x11-utils imagemagick tesseract-ocr tesseract-ocr-eng tesseract-ocr-rus \
    desktop-file-utils lintian dpkg-dev
build_tree -DDORV_BUILD_TESTS=ON

failed=()
(cd "$BUILD" && ctest --output-on-failure -j "$JOBS") || failed+=("the test suite")
bash "$ROOT/tools/sanitized-tests.sh" || failed+=("the test suite under the sanitizers")
bash "$ROOT/tools/fuzz.sh" || failed+=("the fuzzing")
skipped=()
package_status=0
bash "$ROOT/tools/package-test.sh" || package_status=$?
case $package_status in
0) ;;
77) skipped+=("the fresh-machine path of the Debian packages (no root or sudo, or dorv installed already)") ;;
*) failed+=("the Debian packages") ;;
esac

if [ ${#failed[@]} -ne 0 ]; then
    say "Failed: ${failed[*]}."
    exit 1
fi
if [ ${#skipped[@]} -ne 0 ]; then
    say "Every test that ran passed; SKIPPED: ${skipped[*]}."
    exit 0
fi
say "Every test passed."
