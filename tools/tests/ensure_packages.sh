#!/usr/bin/env bash
# ensure_packages of tools/common.sh against a fake apt-get, dpkg-query, sudo and id
# on PATH: what it says, what it runs, where apt-get's and dpkg's output goes, and
# what a failure shows. Nothing is installed. Each case runs without a terminal, as
# in CI, with a line waiting on standard input that nothing may read.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
WORK=$(mktemp -d "${TMPDIR:-/tmp}/dorv-ensure-packages.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
FAKES=$WORK/fakes
mkdir "$FAKES"

# dpkg-query -W -f=... PACKAGE: installed when PACKAGE is a line of $FAKE_STATE.
cat >"$FAKES/dpkg-query" <<'FAKE'
#!/usr/bin/env bash
package=${!#}
grep -qxF -- "$package" "$FAKE_STATE" 2>/dev/null || { echo "dpkg-query: no packages found matching $package" >&2; exit 1; }
printf 'install ok installed'
FAKE
# apt-get: notes each call, its environment and whatever it could read from
# standard input; prints dpkg's progress as a fresh machine shows it; installs the
# packages named, but those in FAKE_APT_FORGETS; fails the step in FAKE_APT_FAILS.
cat >"$FAKES/apt-get" <<'FAKE'
#!/usr/bin/env bash
step=""
for argument in "$@"; do case $argument in update | install) step=$argument ;; esac; done
read -r -t 1 input || true
printf 'apt-get %s | DEBIAN_FRONTEND=%s | read: %s\n' "$*" "${DEBIAN_FRONTEND:-}" "${input:-nothing}" >>"$FAKE_CALLS"
if [ "$step" = install ]; then
    for package in "$@"; do
        case $package in -* | install | Dpkg::* | DPkg::*) continue ;; esac
        echo "Selecting previously unselected package $package."
        for percent in $(seq 5 5 100); do echo "(Reading database ... $percent%"; done
        echo "Setting up $package ..."
        echo "debconf: delaying package configuration, since apt-utils is not installed" >&2
        [[ " ${FAKE_APT_FORGETS:-} " == *" $package "* ]] || echo "$package" >>"$FAKE_STATE"
    done
else
    echo "Hit:1 http://deb.debian.org/debian bookworm InRelease"
fi
if [ "$step" = "${FAKE_APT_FAILS:-}" ]; then
    echo "E: the last line of apt-get's $step"
    exit 100
fi
FAKE
cat >"$FAKES/sudo" <<'FAKE'
#!/usr/bin/env bash
printf 'sudo %s\n' "$*" >>"$FAKE_CALLS"
[ "${1:-}" = -n ] && shift
exec "$@"
FAKE
printf '#!/bin/sh\necho "${FAKE_UID:-1000}"\n' >"$FAKES/id"
chmod +x "$FAKES"/*

failures=0
fail() { printf 'FAILED: %s: %s\n' "$case_name" "$*" >&2; failures=$((failures + 1)); }

# run_case NAME INSTALLED -- PACKAGE...: ensure_packages PACKAGE... on a machine where
# the packages INSTALLED (space-separated) are installed, with the environment of
# the case (FAKE_UID, FAKE_APT_FAILS, FAKE_APT_FORGETS as exported). Leaves its exit
# code in $status, what it wrote in $WORK/out and $WORK/err, the calls in $WORK/calls.
run_case() {
    case_name=$1
    local installed=$2
    shift 3
    rm -rf "$WORK/build" "$WORK/state" "$WORK/calls"
    touch "$WORK/calls"
    for package in $installed; do echo "$package" >>"$WORK/state"; done
    touch "$WORK/state"
    status=0
    echo y | FAKE_STATE=$WORK/state FAKE_CALLS=$WORK/calls PATH="${CASE_PATH:-$FAKES:$PATH}" DORV_BUILD_DIR=$WORK/build \
        setsid -w bash -c 'source "$0/tools/common.sh"; ensure_packages "$@"' "$ROOT" "$@" \
        >"$WORK/out" 2>"$WORK/err" || status=$?
    log=$WORK/build/packages.log
}
expect_status() { [ "$status" -eq "$1" ] || fail "exit code $status, expected $1; it said: $(cat "$WORK/err")"; }
expect_quiet_output() {
    [ ! -s "$WORK/out" ] || fail "something on standard output: $(head -c 300 "$WORK/out")"
    ! grep -q 'Reading database\|Selecting previously\|debconf' "$WORK/err" ||
        fail "dpkg's progress reached the terminal: $(head -c 300 "$WORK/err")"
}
expect_said() {
    [ "$(wc -l <"$WORK/err")" -eq 1 ] || fail "expected one line, got: $(cat "$WORK/err")"
    [ "$(cat "$WORK/err")" = "$1" ] || fail "said \"$(cat "$WORK/err")\", expected \"$1\""
}
expect_no_input_read() {
    ! grep -q 'read: y' "$WORK/calls" || fail "apt-get read standard input: $(cat "$WORK/calls")"
}

case_name="nothing missing"
run_case "$case_name" "g++ cmake" -- g++ cmake
expect_status 0
[ ! -s "$WORK/err" ] && [ ! -s "$WORK/out" ] || fail "it said something: $(cat "$WORK/out" "$WORK/err")"
[ ! -s "$WORK/calls" ] || fail "apt-get or sudo ran: $(cat "$WORK/calls")"
[ ! -e "$WORK/build/packages.log" ] || fail "a log was written with nothing to install"

# As root and as a user without a terminal: the same one line, the missing packages
# alone, apt-get's output in the log.
for uid in 0 1000; do
    export FAKE_UID=$uid
    how=""
    [ $uid -eq 0 ] || how=" with sudo"
    run_case "two missing, user $uid" "cmake" -- g++ cmake xvfb
    expect_status 0
    expect_quiet_output
    expect_said "Installing the Debian packages that are missing$how: g++ xvfb (the output of apt-get and dpkg: $log)"
    expect_no_input_read
    grep -q 'Selecting previously unselected package xvfb' "$log" 2>/dev/null ||
        fail "the log $log lacks dpkg's output: $(cat "$log" 2>/dev/null)"
    grep -q '^apt-get .* update .*DEBIAN_FRONTEND=noninteractive' "$WORK/calls" || fail "no apt-get update: $(cat "$WORK/calls")"
    install_call=$(grep '^apt-get .* install ' "$WORK/calls" || true)
    [[ $install_call == *" -y "* && $install_call == *"--force-confold"* &&
       $install_call == *"install --no-install-recommends g++ xvfb |"* &&
       $install_call == *"DEBIAN_FRONTEND=noninteractive"* ]] ||
        fail "apt-get install was not asked to install g++ and xvfb without questions: $(cat "$WORK/calls")"
    if [ $uid -eq 0 ]; then
        ! grep -q '^sudo' "$WORK/calls" || fail "sudo ran as root: $(cat "$WORK/calls")"
    else
        [ "$(grep -c '^sudo -n ' "$WORK/calls")" -eq 2 ] ||
            fail "without a terminal, sudo must not ask for a password (sudo -n): $(cat "$WORK/calls")"
    fi
done
export FAKE_UID=0

# A failure: a clear line, then the end of the log, not the whole of it.
for step in update install; do
    export FAKE_APT_FAILS=$step
    run_case "apt-get $step fails" "" -- g++ xvfb
    expect_status 1
    grep -qxF "Failed: apt-get $step ended with exit code 100; g++ xvfb could not be installed. The end of $log:" "$WORK/err" ||
        fail "no clear error: $(cat "$WORK/err")"
    grep -q "E: the last line of apt-get's $step" "$WORK/err" || fail "the end of the log is not shown: $(cat "$WORK/err")"
    [ "$(wc -l <"$WORK/err")" -le 22 ] || fail "more than the end of the log was shown: $(wc -l <"$WORK/err") lines"
    [ $step = update ] || ! grep -q 'Selecting previously unselected package g++' "$WORK/err" ||
        fail "the start of dpkg's output was shown, not only the end"
done
unset FAKE_APT_FAILS

# apt-get ends well but a package is still missing: said, and a failure.
export FAKE_APT_FORGETS=xvfb
run_case "a package not installed after all" "" -- g++ xvfb
expect_status 1
grep -qxF "Failed: apt-get install ended well, but these are still not installed: xvfb. The end of $log:" "$WORK/err" ||
    fail "the package left out is not named: $(cat "$WORK/err")"
unset FAKE_APT_FORGETS

# Not root, and no sudo to ask: said, with the command to run as root.
export FAKE_UID=1000
mv "$FAKES/sudo" "$FAKES/no-sudo"
# PATH without the directories of a real sudo: the fakes, and the tools a case runs.
TOOLS=$WORK/tools
mkdir "$TOOLS"
for tool in bash env grep mkdir dirname nproc tail cat seq setsid rm touch; do
    [ -e "$FAKES/$tool" ] || ln -s "$(command -v "$tool")" "$TOOLS/$tool"
done
CASE_PATH=$FAKES:$TOOLS run_case "no root, no sudo" "" -- g++ xvfb
expect_status 1
expect_said "Failed: the Debian packages g++ xvfb are missing, and this is no root and has no sudo to install them; as root: apt-get install g++ xvfb"
[ ! -s "$WORK/calls" ] || fail "apt-get ran: $(cat "$WORK/calls")"
mv "$FAKES/no-sudo" "$FAKES/sudo"
export FAKE_UID=0

# Under the caller's set -e a failure ends the command before it builds.
case_name="a failure ends the calling script"
status=0
echo y | FAKE_APT_FAILS=install FAKE_STATE=$WORK/state FAKE_CALLS=$WORK/calls PATH="$FAKES:$PATH" \
    DORV_BUILD_DIR=$WORK/build setsid -w bash -c 'source "$0/tools/common.sh"; ensure_packages ghost; echo "went on"' \
    "$ROOT" >"$WORK/out" 2>"$WORK/err" || status=$?
expect_status 1
! grep -q "went on" "$WORK/out" || fail "the script went on after the failure"

[ $failures -eq 0 ] || exit 1
echo "passed"
