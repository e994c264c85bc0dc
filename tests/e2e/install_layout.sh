#!/usr/bin/env bash
# cmake --install gives a program that works from wherever the tree is moved: the four
# modules side by side with RUNPATH $ORIGIN, a launcher, a desktop entry and its icon,
# and nothing of the tests; and, in a component of its own, the development part: the
# units' headers, the first package's header, the start-up code, vclres and the CMake
# package.
source "$(dirname "${BASH_SOURCE[0]}")/e2e-support.sh"

prefix=$E2E_WORK/installed
e2e_step "cmake --install into $prefix"
e2e_install "$prefix"

program_files="bin/bplinfo
bin/dorvexe
lib/dorv/Dorvbpl1.bpl
lib/dorv/Dorvbpl2.bpl
lib/dorv/Dorvexe
lib/dorv/Vcl50.bpl
lib/dorv/bplcheck
lib/dorv/bplform
lib/dorv/bplinfo
share/applications/dorvexe.desktop
share/icons/hicolor/32x32/apps/dorvexe.png
share/man/man1/bplinfo.1.gz
share/man/man1/dorvexe.1.gz"
# CMake names the imported targets' file after the build type.
build_type_lower=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$E2E_BUILD/CMakeCache.txt" | tr 'A-Z' 'a-z')
headers=$( (cd "$E2E_SOURCE/vcl/include" && find . -type f; cd "$E2E_SOURCE/vcl/platform/linux/include" && find . -type f) |
    sed 's|^\./|include/vcl50/|' | sort)
development_files="include/dorvbpl1/Fbpl1.h
$headers
lib/cmake/Vcl50/Vcl50Config.cmake
lib/cmake/Vcl50/Vcl50ConfigVersion.cmake
lib/cmake/Vcl50/Vcl50Targets-$build_type_lower.cmake
lib/cmake/Vcl50/Vcl50Targets.cmake
lib/cmake/Vcl50/VclModules.cmake
lib/vcl50/PackageStartup.o
lib/vcl50/ProgramStartup.o
lib/vcl50/vclres"
# expect_files DIRECTORY EXPECTED WHAT: DIRECTORY holds exactly the files EXPECTED.
expect_files() {
    local expected actual
    expected=$(printf '%s\n' "$2" | LC_ALL=C sort)
    actual=$(cd "$1" && find . ! -type d | sed 's|^\./||' | LC_ALL=C sort)
    [ "$actual" = "$expected" ] ||
        e2e_fail "$3: installed files differ from the expected ones (< expected, > installed):
$(diff <(printf '%s\n' "$expected") <(printf '%s\n' "$actual") || true)"
}
e2e_step "exactly the program's and the development part's files are installed"
expect_files "$prefix" "$program_files
$development_files" "cmake --install"
e2e_step "no installed header declares what only the tests drive the windows with"
# The functions of the header that is built but not installed, by their names.
hooks=$(sed -n 's/^VCL_PACKAGE [^(]*[ *]\([A-Za-z]*\)(.*/\1/p' "$E2E_SOURCE/vcl/FormsAutomation.hpp")
[ -n "$hooks" ] || e2e_fail "vcl/FormsAutomation.hpp declares no function that this test knows to look for"
for hook in $hooks; do
    if declared=$(grep -rlw -- "$hook" "$prefix/include"); then e2e_fail "installed headers declare $hook: $declared"; fi
done
for component in Program Development; do
    e2e_step "the component $component alone"
    e2e_install "$E2E_WORK/$component" --component "$component"
done
# Named, a component brings what Debian asks of a package too: its copyright file and changelog.
expect_files "$E2E_WORK/Program" "$program_files
share/doc/dorv/changelog.gz
share/doc/dorv/copyright
share/lintian/overrides/dorv" "the component Program"
expect_files "$E2E_WORK/Development" "$development_files
share/doc/dorv-dev/changelog.gz
share/doc/dorv-dev/copyright" "the component Development"

e2e_step "the modules are the built ones"
for module in Dorvexe Vcl50.bpl Dorvbpl1.bpl Dorvbpl2.bpl bplcheck bplform; do
    cmp -s "$E2E_BUILD/bin/$module" "$prefix/lib/dorv/$module" ||
        e2e_fail "lib/dorv/$module differs from $E2E_BUILD/bin/$module"
    dynamic=$(readelf -d "$prefix/lib/dorv/$module")
    runpath=$(printf '%s\n' "$dynamic" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p')
    # shellcheck disable=SC2016  # $ORIGIN is meant literally
    [ "$runpath" = '$ORIGIN' ] || e2e_fail "lib/dorv/$module has RUNPATH \"$runpath\", expected \$ORIGIN"
    ! printf '%s\n' "$dynamic" | grep -q '(RPATH)' || e2e_fail "lib/dorv/$module has an RPATH: $dynamic"
done
[ -x "$prefix/lib/dorv/Dorvexe" ] || e2e_fail "lib/dorv/Dorvexe is not executable"

e2e_step "the launcher is a relative link to the program"
link=$(readlink "$prefix/bin/dorvexe") || e2e_fail "bin/dorvexe is not a symbolic link"
[ "$link" = ../lib/dorv/Dorvexe ] || e2e_fail "bin/dorvexe points to $link, expected ../lib/dorv/Dorvexe"

# Moved elsewhere, every module still finds the others beside itself and none in the build.
moved=$E2E_WORK/moved
mv "$prefix" "$moved"
e2e_step "moved to $moved, the loader binds the modules beside the program"
for module in Dorvexe Dorvbpl2.bpl; do
    bound=$(ldd "$moved/lib/dorv/$module") || e2e_fail "ldd lib/dorv/$module failed: $bound"
    for needed in Dorvbpl1.bpl Vcl50.bpl; do
        printf '%s\n' "$bound" | grep -q "^[[:space:]]*$needed => $moved/lib/dorv/$needed " ||
            e2e_fail "lib/dorv/$module does not bind $needed from $moved/lib/dorv/: $bound"
    done
    ! printf '%s\n' "$bound" | grep -q 'not found' || e2e_fail "lib/dorv/$module has unresolved libraries: $bound"
done
[ "$(readlink -f "$moved/bin/dorvexe")" = "$moved/lib/dorv/Dorvexe" ] ||
    e2e_fail "bin/dorvexe resolves to $(readlink -f "$moved/bin/dorvexe")"

e2e_step "the desktop entry starts the launcher and names the icon"
entry=$moved/share/applications/dorvexe.desktop
value_of() { sed -n "s/^$1=//p" "$entry"; }
[ "$(head -n 1 "$entry")" = "[Desktop Entry]" ] || e2e_fail "$entry does not begin with [Desktop Entry]: $(cat "$entry")"
[ "$(value_of Type)" = Application ] || e2e_fail "Type is \"$(value_of Type)\": $(cat "$entry")"
[ "$(value_of Name)" = Dorvexe ] || e2e_fail "Name is \"$(value_of Name)\": $(cat "$entry")"
[ "$(value_of Icon)" = dorvexe ] || e2e_fail "Icon is \"$(value_of Icon)\": $(cat "$entry")"
[[ "$(value_of Categories)" == *\; ]] || e2e_fail "Categories is \"$(value_of Categories)\": $(cat "$entry")"
exec_command=$(value_of Exec)
[ -x "$moved/bin/${exec_command%% *}" ] || e2e_fail "Exec=$exec_command is not a program in bin/"
if command -v desktop-file-validate >/dev/null; then
    validation=$(desktop-file-validate "$entry" 2>&1) || e2e_fail "desktop-file-validate: $validation"
    [ -z "$validation" ] || e2e_fail "desktop-file-validate: $validation"
else
    e2e_step "desktop-file-validate is not installed (desktop-file-utils): the entry is not validated"
fi

e2e_step "the icon is the program's XPM icon as a 32x32 PNG"
icon=$moved/share/icons/hicolor/32x32/apps/dorvexe.png
format=$(identify -format '%m %wx%h' "$icon") || e2e_fail "$icon is no picture"
[ "$format" = "PNG 32x32" ] || e2e_fail "$icon is $format, expected PNG 32x32"
differing=$(compare -metric AE "$E2E_SOURCE/host/Dorvexe.xpm" "$icon" null: 2>&1) ||
    e2e_fail "$differing pixels of $icon differ from host/Dorvexe.xpm"

e2e_step "the installed bplinfo reads and checks the installed second package"
report=$("$moved/bin/bplinfo" "$moved/lib/dorv/Dorvbpl2.bpl") || e2e_fail "bin/bplinfo failed: $report"
printf '%s\n' "$report" | grep -q '^Requires     VCL50, DORVBPL1$' || e2e_fail "bin/bplinfo reported: $report"
check=$(env -u DISPLAY "$moved/bin/bplinfo" --check "$moved/lib/dorv/Dorvbpl2.bpl" 2>&1) ||
    e2e_fail "bin/bplinfo --check failed: $check"
printf '%s\n' "$check" | grep -q '^After the unload: gone: ' || e2e_fail "bin/bplinfo --check reported: $check"

e2e_step "passed"
