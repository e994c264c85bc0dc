#!/usr/bin/env bash
# Makes the two Debian packages with CPack: dorv (the program, its three packages, bplinfo, the
# desktop entry and icon) and dorv-dev (the development part), in $BUILD/packages/, and checks
# them with lintian where it is installed. Prints the two files.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

# dpkg-shlibdeps, which finds the packages that the binaries need, is in dpkg-dev.
ensure_packages dpkg-dev
build_tree >&2
rm -rf "$BUILD/packages"
(cd "$BUILD" && cpack -G DEB >"$BUILD/cpack.log" 2>&1) || {
    cat "$BUILD/cpack.log" >&2
    say "cpack failed."
    exit 1
}
debs=("$BUILD"/packages/dorv_*.deb "$BUILD"/packages/dorv-dev_*.deb)
for deb in "${debs[@]}"; do
    [ -f "$deb" ] || { say "cpack made no $deb: $(ls "$BUILD/packages")"; exit 1; }
done
if command -v lintian >/dev/null; then
    # Errors fail; warnings and notes are shown.
    lintian --fail-on error "${debs[@]}" >&2 || { say "lintian found errors."; exit 1; }
else
    say "lintian is not installed: the packages are not checked (apt-get install lintian)."
fi
printf '%s\n' "${debs[@]}"
