#!/usr/bin/env bash
# Builds everything and runs every test: the whole suite, the whole suite again
# under AddressSanitizer, LeakSanitizer and UndefinedBehaviorSanitizer, a
# bounded fuzzing of the readers, the Debian packages on this machine as on
# a fresh one (installed, used and removed again; skipped, and said so, without
# root or sudo), and the Windows build's tests under Wine. Fails when any of
# them fails.
#
# The suite runs first, on its own; then the three other parts side by side,
# each in a build directory of its own, their output in build/test-logs/.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

# Everything that any part needs, installed before the parts run side by side:
# two installations at once would wait for each other's lock of the package
# database. The end-to-end tests run the program on a virtual X server and read
# its windows; the fuzzing needs clang; the Debian packages dpkg-dev and lintian.
ensure_packages "${BUILD_PACKAGES[@]}" xvfb openbox xdotool x11-utils imagemagick tesseract-ocr tesseract-ocr-eng \
    tesseract-ocr-rus desktop-file-utils lintian dpkg-dev clang-14 libclang-rt-14-dev "${WINDOWS_PACKAGES[@]}"
build_tree -DDORV_BUILD_TESTS=ON

minutes() { printf '%d min %d s' $(($1 / 60)) $(($1 % 60)); }
took() { minutes "$(cat "$LOGS/$1.seconds" 2>/dev/null || echo 0)"; }

failed=()
skipped=()
(cd "$BUILD" && ctest --output-on-failure -j "$JOBS") || failed+=("the test suite")
say "The Debian packages needed, the build and the test suite took $(minutes "$SECONDS")."

LOGS=$BUILD/test-logs
rm -rf "$LOGS"
mkdir -p "$LOGS"
declare -A part_pid=()
declare -A part_name=(
    [sanitized]="the test suite under the sanitizers"
    [fuzz]="the fuzzing"
    [packages]="the Debian packages"
    [windows]="the Windows build under Wine"
)
# The sanitizers' build takes the cores; the fuzz targets are few and small,
# and share what is left with the packages' test, which mostly waits.
quarter=$(( JOBS > 4 ? JOBS / 4 : 1 ))
for part in sanitized fuzz packages windows; do
    case $part in
    sanitized) script=sanitized-tests.sh jobs=$JOBS ;;
    fuzz) script=fuzz.sh jobs=$quarter ;;
    packages) script=package-test.sh jobs=$quarter ;;
    windows) script=windows-tests.sh jobs=$quarter ;;
    esac
    say "Running ${part_name[$part]} (its output: $LOGS/$part.log)"
    # Each part notes how long it took, for the summary: they end in any order.
    (
        started=$SECONDS
        status=0
        DORV_JOBS=$jobs bash "$ROOT/tools/$script" >"$LOGS/$part.log" 2>&1 || status=$?
        echo $((SECONDS - started)) >"$LOGS/$part.seconds"
        exit "$status"
    ) &
    part_pid[$part]=$!
done
for part in sanitized fuzz packages windows; do
    status=0
    wait "${part_pid[$part]}" || status=$?
    case $part:$status in
    *:0) say "Passed: ${part_name[$part]}, in $(took "$part")." ;;
    packages:77) skipped+=("the fresh-machine path of the Debian packages ($(grep -m1 -o 'SKIPPED: .*' "$LOGS/$part.log" || echo 'see its log'))") ;;
    *)
        say "Failed: ${part_name[$part]}, after $(took "$part"); the end of its output:"
        tail -n 80 "$LOGS/$part.log" >&2
        failed+=("${part_name[$part]}")
        ;;
    esac
done
# What each part found, as it said it last.
tail -n 3 "$LOGS/sanitized.log" >&2
grep -E '^[a-z_0-9]+: ' "$LOGS/fuzz.log" >&2 || true

if [ ${#failed[@]} -ne 0 ]; then
    say "Failed: ${failed[*]}."
    exit 1
fi
if [ ${#skipped[@]} -ne 0 ]; then
    say "Every test that ran passed; SKIPPED: ${skipped[*]}."
    exit 0
fi
say "Every test passed."
