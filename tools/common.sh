# Shared by the run and test commands: installs the Debian packages that are
# missing and builds the tree. Source it; it sets ROOT and BUILD.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=${DORV_BUILD_DIR:-$ROOT/build}
JOBS=${DORV_JOBS:-$(nproc)}

say() { printf '%s\n' "$*" >&2; }

# ensure_packages PACKAGE...: installs those that are not installed yet, with sudo
# unless run as root. It says in one line what it installs and where apt-get's and
# dpkg's output goes (DORV_PACKAGES_LOG, default $BUILD/packages.log); on a failure
# it shows the end of that log and returns 1. Nothing asks a question: apt-get and
# dpkg read no standard input, keep a changed configuration file as it is, and wait
# for another installation's lock; sudo asks for a password only on a terminal.
ensure_packages() {
    local missing=() package
    for package in "$@"; do
        package_installed "$package" || missing+=("$package")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    local log=${DORV_PACKAGES_LOG:-$BUILD/packages.log}
    mkdir -p "$(dirname "$log")" && : >"$log" || { say "Cannot write the log of the installation, $log."; return 1; }
    local sudo=() how=""
    if [ "$(id -u)" -ne 0 ]; then
        if ! command -v sudo >/dev/null; then
            say "Failed: the Debian packages ${missing[*]} are missing, and this is no root and has no sudo to install them; as root: apt-get install ${missing[*]}"
            return 1
        fi
        # Without a terminal sudo cannot ask for a password: -n makes it say so at once.
        if (: </dev/tty) 2>/dev/null; then sudo=(sudo); else sudo=(sudo -n); fi
        how=" with sudo"
    fi
    say "Installing the Debian packages that are missing$how: ${missing[*]} (the output of apt-get and dpkg: $log)"
    local apt=(env DEBIAN_FRONTEND=noninteractive apt-get -q -y -o Dpkg::Use-Pty=0 -o DPkg::Lock::Timeout=600
               -o Dpkg::Options::=--force-confdef -o Dpkg::Options::=--force-confold)
    local step status=0
    for step in update install; do
        {
            printf '$ %s\n' "${sudo[*]:+${sudo[*]} }${apt[*]} $step"
            if [ $step = update ]; then
                "${sudo[@]}" "${apt[@]}" update
            else
                "${sudo[@]}" "${apt[@]}" install --no-install-recommends "${missing[@]}"
            fi
        } </dev/null >>"$log" 2>&1 || status=$?
        if [ $status -ne 0 ]; then
            say "Failed: apt-get $step ended with exit code $status; ${missing[*]} could not be installed. The end of $log:"
            tail -n 20 "$log" >&2
            return 1
        fi
    done
    local still=()
    for package in "${missing[@]}"; do
        package_installed "$package" || still+=("$package")
    done
    if [ ${#still[@]} -ne 0 ]; then
        say "Failed: apt-get install ended well, but these are still not installed: ${still[*]}. The end of $log:"
        tail -n 20 "$log" >&2
        return 1
    fi
}

# package_installed PACKAGE: whether dpkg knows PACKAGE as installed.
package_installed() {
    dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'
}

BUILD_PACKAGES=(g++ cmake make pkg-config qt6-base-dev libelf-dev nlohmann-json3-dev libgtest-dev libgmock-dev libbenchmark-dev
                libxcb1-dev fonts-dejavu-core)

# build_tree [CMAKE OPTION...]: configures and builds everything in $BUILD, and
# installs the program and bplinfo into $BUILD/installed.
build_tree() {
    ensure_packages "${BUILD_PACKAGES[@]}"
    cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
    cmake --build "$BUILD" -j "$JOBS"
    cmake --install "$BUILD" --prefix "$BUILD/installed" >/dev/null
}

WINDOWS_PACKAGES=(g++-mingw-w64-x86-64-posix wine64 googletest wixl msitools)
WINDOWS_BUILD=${DORV_WINDOWS_BUILD_DIR:-$ROOT/build-windows}

# build_windows_tree [CMAKE OPTION...]: the same tree as PE modules in
# $WINDOWS_BUILD, with the resource compiler built for this machine first
# (into $BUILD, configured without the tests when it is new).
build_windows_tree() {
    ensure_packages "${BUILD_PACKAGES[@]}" "${WINDOWS_PACKAGES[@]}"
    [ -f "$BUILD/CMakeCache.txt" ] ||
        cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDORV_BUILD_TESTS=OFF >/dev/null
    cmake --build "$BUILD" --target vclres -j "$JOBS" >/dev/null
    cmake -S "$ROOT" -B "$WINDOWS_BUILD" -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/MinGW-w64.cmake" \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDORV_HOST_VCLRES="$BUILD/bin/vclres" "$@" >/dev/null
    cmake --build "$WINDOWS_BUILD" -j "$JOBS"
}
