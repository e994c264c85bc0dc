#!/usr/bin/env bash
# The fresh-machine path of the Debian packages: makes them (tools/package.sh), installs both with
# apt-get, builds the examples against /usr as docs/sdk.md says, checks them with the installed
# bplinfo, runs the example host on Xvfb and drives the module viewer through the installed program, then
# removes the packages and checks that nothing of them is left. Needs root or sudo; without
# either it says so and exits 77 (skipped). It never leaves the packages installed.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

skip() {
    say "SKIPPED: the fresh-machine path of the Debian packages: $*"
    exit 77
}
sudo=()
if [ "$(id -u)" -ne 0 ]; then
    sudo -n true 2>/dev/null || skip "it installs them into /usr, which needs root or sudo without a password, and neither is had here"
    sudo=(sudo -n)
fi
# One run at a time on a machine: two would install and remove the same packages under each other.
exec 9>"${TMPDIR:-/tmp}/dorv-debian-packages.lock"
flock 9
for package in dorv dorv-dev; do
    if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
        skip "$package is installed on this system already, and this test would remove it"
    fi
done

mapfile -t debs < <(bash "$ROOT/tools/package.sh")
[ ${#debs[@]} -eq 2 ] || { say "tools/package.sh did not make two packages: ${debs[*]}"; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/dorv-packages.XXXXXX")
installed=no
cleanup() {
    local status=$?
    if [ "$installed" = yes ]; then
        say "Removing the packages after a failure."
        "${sudo[@]}" dpkg --purge dorv-dev dorv >/dev/null 2>&1 || true
    fi
    rm -rf "$work"
    exit "$status"
}
trap cleanup EXIT
fail() {
    say "FAILED: $*"
    exit 1
}
step() { printf -- '-- %s\n' "$*"; }

# Everything the packages would put in place must be absent first: afterwards it must be again.
for path in /usr/lib/dorv /usr/lib/vcl50 /usr/lib/cmake/Vcl50 /usr/include/vcl50 /usr/include/dorvbpl1 \
    /usr/bin/dorvexe /usr/bin/bplinfo /usr/share/doc/dorv /usr/share/doc/dorv-dev; do
    [ ! -e "$path" ] || fail "$path exists before the packages are installed"
done

step "apt-get install ${debs[*]}"
installed=yes
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq "${debs[@]}" >"$work/apt.log" 2>&1 ||
    fail "apt-get install failed: $(cat "$work/apt.log")"
dpkg-query -L dorv dorv-dev | LC_ALL=C sort -u >"$work/files"
[ "$(command -v dorvexe)" = /usr/bin/dorvexe ] || fail "dorvexe is not on PATH as /usr/bin/dorvexe: $(command -v dorvexe || true)"
[ "$(command -v bplinfo)" = /usr/bin/bplinfo ] || fail "bplinfo is not on PATH as /usr/bin/bplinfo: $(command -v bplinfo || true)"
report=$(bplinfo /usr/lib/dorv/Dorvbpl2.bpl) || fail "bplinfo /usr/lib/dorv/Dorvbpl2.bpl: $report"

# The commands of docs/sdk.md, with /usr, where CMake looks without being told.
step "the three examples against /usr: built, checked, run"
DORV_E2E_PREFIX=/usr bash "$ROOT/tests/e2e/sdk_examples.sh" "$BUILD" "$(command -v cmake)" "$BUILD/tests/e2e/failures" ||
    fail "the examples built against /usr"
step "the installed program loads the module viewer"
DORV_E2E_PREFIX=/usr bash "$ROOT/tests/e2e/module_viewer.sh" "$BUILD" "$(command -v cmake)" "$BUILD/tests/e2e/failures" ||
    fail "the installed program and the module viewer built against /usr"

step "apt-get remove dorv-dev dorv"
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get remove -y -qq dorv-dev dorv >"$work/apt.log" 2>&1 ||
    fail "apt-get remove failed: $(cat "$work/apt.log")"
# Every file of the packages is gone, and every directory of their own; the directories they
# shared with the system (/usr/lib, /usr/share/man/man1...) stay.
left=()
while read -r path; do
    [ -e "$path" ] || [ -L "$path" ] || continue
    if [ -d "$path" ] && [ ! -L "$path" ]; then
        case "$path" in
        /usr/lib/dorv* | /usr/lib/vcl50* | /usr/lib/cmake/Vcl50* | /usr/include/vcl50* | /usr/include/dorvbpl1* | \
            /usr/share/doc/dorv*) left+=("$path") ;;
        esac
    else
        left+=("$path")
    fi
done <"$work/files"
[ ${#left[@]} -eq 0 ] || fail "left behind after apt-get remove: ${left[*]}"
step "nothing of the $(wc -l <"$work/files") paths of the packages is left"
# The program's package keeps dpkg's record of its removal script (which runs ldconfig, as CPack
# writes it for libraries under /usr/lib) until it is purged; afterwards dpkg knows neither.
step "dpkg --purge dorv-dev dorv"
"${sudo[@]}" dpkg --purge dorv-dev dorv >"$work/apt.log" 2>&1 || fail "dpkg --purge failed: $(cat "$work/apt.log")"
installed=no
for package in dorv dorv-dev; do
    status=$(dpkg-query -W -f='${db:Status-Abbrev}' "$package" 2>/dev/null || true)
    [ -z "$status" ] || [ "$status" = "un " ] || fail "$package is still known to dpkg after its purge: \"$status\""
done
say "The Debian packages install, build the three examples against /usr, load the module viewer and leave nothing behind."
