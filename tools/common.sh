# Shared by the run and test commands: installs the Debian packages that are
# missing and builds the tree. Source it; it sets ROOT and BUILD.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=${DORV_BUILD_DIR:-$ROOT/build}
JOBS=${DORV_JOBS:-$(nproc)}

say() { printf '%s\n' "$*" >&2; }

# ensure_packages PACKAGE...: installs those that are not installed yet.
ensure_packages() {
    local missing=()
    for package in "$@"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    say "Installing missing Debian packages: ${missing[*]}"
    local sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    "${sudo[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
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

WINDOWS_PACKAGES=(g++-mingw-w64-x86-64-posix wine64 googletest)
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
