#!/usr/bin/env bash
# The examples, each a project of its own that knows nothing of this tree, build against the
# installed development part alone: hello and modview, two packages in a few lines, and loader,
# a host that loads a package by name, calls it and unloads it. bplinfo --check loads and unloads
# the packages, bplinfo draws Hello's form, and the loader shows Hello's window on an X server of
# its own. A package in the old form, with its own unit table and manifest, still builds and
# loads; one whose own table runs none of a required package's units is refused, and so is what
# the functions cannot build.
# The CMake package works from wherever the prefix is moved.
#
# With DORV_E2E_PREFIX set, the development part is the one installed there (/usr, from the
# Debian packages), and what only an installation of one's own can show is left out.
source "$(dirname "${BASH_SOURCE[0]}")/e2e-support.sh"

if [ -n "${DORV_E2E_PREFIX:-}" ]; then
    prefix=$DORV_E2E_PREFIX
else
    # Where the run and test commands install the tree (README.md).
    prefix=$E2E_BUILD/installed
    e2e_step "cmake --install into $prefix"
    e2e_install "$prefix"
fi
bplinfo=$prefix/bin/bplinfo

# build_project SOURCE BUILD_DIR: configures and builds a project against the prefix.
build_project() {
    "$E2E_CMAKE" -S "$1" -B "$2" -DCMAKE_PREFIX_PATH="$prefix" >"$E2E_WORK/example.log" 2>&1 &&
        "$E2E_CMAKE" --build "$2" -j 4 >>"$E2E_WORK/example.log" 2>&1 ||
        e2e_fail "building $1 against $prefix failed: $(cat "$E2E_WORK/example.log")"
}

# check_package FILE REQUIRES ROWS EXPORT...: bplinfo reads the package's required packages and
# exported names from its file and finds no fault in its unit table; --check proves that it
# loads and unloads, running ROWS ("Unit Module ..." pairs, in order) after the class
# library's 27.
check_package() {
    local file=$1 requires=$2 rows=$3 report name check ran
    shift 3
    report=$("$bplinfo" "$file") || e2e_fail "bplinfo $file failed: $report"
    printf '%s\n' "$report" | grep -qx "Requires     $requires" ||
        e2e_fail "$file does not require exactly $requires: $report"
    for name in Initialize Finalize "$@"; do
        printf '%s\n' "$report" | grep -q "^\(Exports \)\? *$(printf '%s' "$name" | sed 's/[$@]/\\&/g') " ||
            e2e_fail "$file does not export $name: $report"
    done
    ! printf '%s\n' "$report" | grep -q '^Unit table' || e2e_fail "bplinfo finds a fault in $file: $report"
    check=$(env -u DISPLAY "$bplinfo" --check "$file" 2>&1) || e2e_fail "bplinfo --check $file failed: $check"
    printf '%s\n' "$check" | grep -q '^After the unload: gone: ' || e2e_fail "bplinfo --check $file reported: $check"
    ran=$(printf '%s\n' "$check" | awk '$1 == "initialization" && $2 > 27 {printf "%s %s ", $3, $4}')
    [ "$ran" = "$rows " ] || e2e_fail "$file ran \"$ran\" after the class library's rows, not \"$rows\": $check"
    e2e_step "$(basename "$file"): requires $requires, runs $rows, exports $*, gone after its unload"
}

e2e_step "examples/hello against $prefix"
build_project "$E2E_SOURCE/examples/hello" "$E2E_WORK/hello"
check_package "$E2E_WORK/hello/Hello.bpl" VCL50 "Hello Hello.bpl" '@HelloShow$qqrv'
# Drawn from the file, without a display, Hello's form is the picture that docs/sdk.md shows.
drawn=$E2E_WORK/hello-form.png
said=$(env -u DISPLAY "$bplinfo" --form THELLOFORM --png "$drawn" "$E2E_WORK/hello/Hello.bpl" 2>&1) ||
    e2e_fail "bplinfo --form THELLOFORM --png failed: $said"
differing=$(compare -metric AE "$drawn" "$E2E_SOURCE/docs/hello-form.png" null: 2>&1) || true
[ "$differing" = 0 ] || e2e_fail "Hello's form as bplinfo draws it ($drawn) is not docs/hello-form.png: $differing pixels differ"
e2e_step "bplinfo draws Hello's form from its file as docs/sdk.md shows it"

e2e_step "examples/modview against $prefix"
build_project "$E2E_SOURCE/examples/modview" "$E2E_WORK/modview"
check_package "$E2E_WORK/modview/ModuleViewer.bpl" "VCL50, DORVBPL1" \
    "Fbpl1 Dorvbpl1.bpl ModuleViewer ModuleViewer.bpl Fviewer ModuleViewer.bpl" '@FBpl2Show$qqrv' '@FBpl2Show2$qqrv'
needed=" $(readelf -d "$E2E_WORK/modview/ModuleViewer.bpl" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | tr '\n' ' ')"
[[ "$needed" == *" Dorvbpl1.bpl "* && "$needed" == *" Vcl50.bpl "* ]] ||
    e2e_fail "ModuleViewer.bpl does not need both Dorvbpl1.bpl and Vcl50.bpl: $needed"

# The host of one's own loads Hello.bpl by its file name, calls HelloShow, whose window shows
# until it is closed, and unloads the package.
e2e_step "examples/loader against $prefix"
build_project "$E2E_SOURCE/examples/loader" "$E2E_WORK/loader"
xs_start "$E2E_WORK/x"
mkdir -p "$E2E_WORK/cwd"
xs_launch "$E2E_WORK/cwd" "$E2E_WORK/loader/Loader" "$E2E_WORK/hello/Hello.bpl" HelloShow
loader=$XS_APP_PID
hello=$(xs_wait_window Hello 60) || e2e_fail "the loader did not show Hello's window"
# Hello.dfm: 260 by 120, a client area of 252 by 92.
xs_wait_text Hello hello 252x92+0+0 is "Hello from a package" 10 ||
    e2e_fail "Hello's window does not show its label; OCR read \"$(printf '%s' "$XS_LAST_TEXT" | tr '\n' '|')\""
e2e_step "the loader shows Hello's window, \"Hello from a package\""
xs_click_close_box "$hello"
xs_wait_exit "$loader" 15 || e2e_fail "the loader still runs 15 s after Hello's window closed"
[ "$XS_EXIT_CODE" -eq 0 ] || e2e_fail "the loader ended with exit code $XS_EXIT_CODE"
said=$(cat "$XS_APP_OUT")
[ "$said" = "HelloShow called, $E2E_WORK/hello/Hello.bpl unloaded" ] || e2e_fail "the loader said: $said"
e2e_step "the loader said \"$said\""
xs_launch "$E2E_WORK/cwd" "$E2E_WORK/loader/Loader" "$E2E_WORK/hello/Hello.bpl" NoSuchProcedure
xs_wait_exit "$XS_APP_PID" 30 || e2e_fail "the loader still runs 30 s after it was asked for a procedure that is not there"
[ "$XS_EXIT_CODE" -eq 1 ] && grep -q "Hello.bpl exports no procedure NoSuchProcedure" "$XS_APP_ERR" ||
    e2e_fail "the loader asked for no procedure: exit code $XS_EXIT_CODE, it said $(cat "$XS_APP_ERR")"
e2e_step "a procedure that is not there: \"$(cat "$XS_APP_ERR")\""

# The old form: a package that brings its own unit table, entry point and manifest.
handwritten=$E2E_WORK/handwritten
mkdir -p "$handwritten"
cp "$E2E_SOURCE/tests/e2e/handwritten/Hello.cpp" "$E2E_SOURCE/tests/e2e/handwritten/Hello.res.json" \
    "$E2E_SOURCE/examples/hello/Hello.dfm" "$handwritten/"
printf 'cmake_minimum_required(VERSION 3.25)\nproject(Hello LANGUAGES CXX)\nfind_package(Vcl50 CONFIG REQUIRED)\n%s\n' \
    'vcl_add_package(Hello SOURCES Hello.cpp RESOURCES Hello.res.json)' >"$handwritten/CMakeLists.txt"
e2e_step "a package in the old form against $prefix"
build_project "$handwritten" "$handwritten/build"
check_package "$handwritten/build/Hello.bpl" VCL50 "Hello Hello.bpl" '@HelloShow$qqrv'

if [ -z "${DORV_E2E_PREFIX:-}" ]; then
    e2e_step "no path of the build tree or the sources in the installed CMake package"
    found=$(grep -rlF -e "$E2E_BUILD" -e "$E2E_SOURCE" "$prefix/lib/cmake" || true)
    [ -z "$found" ] || e2e_fail "the installed CMake package names the build tree or the sources: $found"

    moved=$E2E_WORK/moved
    cp -a "$prefix" "$moved"
    e2e_step "the prefix copied to $moved: hello builds against the copy and finds the run-time package there"
    prefix=$moved build_project "$E2E_SOURCE/examples/hello" "$E2E_WORK/hello-moved"
    # shellcheck disable=SC2016  # $ORIGIN is meant literally
    runpath=$(readelf -d "$E2E_WORK/hello-moved/Hello.bpl" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p')
    [ "$runpath" = "\$ORIGIN:$moved/lib/dorv" ] || e2e_fail "Hello.bpl in its build tree has RUNPATH \"$runpath\""
fi

# expect_refused WHAT EXPECTED CMAKELISTS [FILE CONTENT]...: a project of one package, made of
# the old form's files, that the CMake package, vclres or the check of its unit table refuses,
# saying EXPECTED; FILE CONTENT pairs replace or add files. Built twice: a build that failed is
# not taken as done, and no package file is left.
expect_refused() {
    local what=$1 expected=$2 cmakelists=$3 project output attempt
    project=$E2E_WORK/refused-$(printf '%s' "$what" | tr -c 'A-Za-z0-9' -)
    shift 3
    mkdir -p "$project"
    cp "$handwritten/Hello.cpp" "$handwritten/Hello.res.json" "$handwritten/Hello.dfm" "$project/"
    printf 'cmake_minimum_required(VERSION 3.25)\nproject(Refused LANGUAGES CXX)\nfind_package(Vcl50 CONFIG REQUIRED)\n%s\n' \
        "$cmakelists" >"$project/CMakeLists.txt"
    while [ $# -ge 2 ]; do
        printf '%s\n' "$2" >"$project/$1"
        shift 2
    done
    for attempt in first second; do
        if output=$("$E2E_CMAKE" -S "$project" -B "$project/build" -DCMAKE_PREFIX_PATH="$prefix" 2>&1) &&
            output=$("$E2E_CMAKE" --build "$project/build" 2>&1); then
            e2e_fail "$what: the $attempt build did not fail: $output"
        fi
        # CMake wraps its messages: one line of words.
        [[ "$(printf '%s' "$output" | tr -s ' \n' '  ')" == *"$expected"* ]] ||
            e2e_fail "$what: the $attempt failure does not say \"$expected\": $output"
    done
    [ -z "$(find "$project/build" -name '*.bpl')" ] || e2e_fail "$what: a package file is left: $(find "$project/build" -name '*.bpl')"
    e2e_step "$what: refused with \"$expected\""
}
expect_refused "a table that runs none of Dorvbpl1's units" \
    "Hello.bpl: requires Dorvbpl1.bpl but runs none of its units: Fbpl1" \
    'vcl_add_package(Hello SOURCES Forgets.cpp RESOURCES Hello.res.json REQUIRES Vcl50::Dorvbpl1)' \
    Forgets.cpp "$(cat "$E2E_SOURCE/tests/e2e/handwritten/Forgets.cpp")"
expect_refused "a program required as a package" "which is no package of the class library" \
    'vcl_add_package(Hello SOURCES Hello.cpp RESOURCES Hello.res.json REQUIRES Vcl50::vclres)'
expect_refused "an unknown target required" "requires Nothing, which is no target" \
    'vcl_add_package(Hello SOURCES Hello.cpp RESOURCES Hello.res.json REQUIRES Nothing)'
expect_refused "required packages in the manifest too" "which the build gives" \
    'vcl_add_package(Hello SOURCES Hello.cpp RESOURCES Hello.res.json REQUIRES Vcl50::Dorvbpl1)' \
    Hello.res.json '{"resources": [{"name": "PACKAGEINFO", "packageinfo": {"flags": ["PackageModule"], "requires": ["VCL50"]}}]}'
expect_refused "forms and a manifest" "FORMS and RESOURCES: its resources come from its manifest or from the build" \
    'vcl_add_package(Hello SOURCES Hello.cpp FORMS Hello.dfm RESOURCES Hello.res.json)'
expect_refused "an interface unit that is none of its units" "INTERFACE_UNITS names Fbpl1, which is none of its units" \
    'vcl_add_package(Hello SOURCES Hello.cpp INTERFACE_UNITS Fbpl1)'
expect_refused "a unit named like none" "the unit my-unit has no name that C++ and PACKAGEINFO can hold" \
    'vcl_add_package(Hello SOURCES my-unit.cpp)' my-unit.cpp '// nothing'
expect_refused "a unit of the class library's name" "its unit Forms has the name of a unit that the class library" \
    'vcl_add_package(Hello SOURCES Forms.cpp)' Forms.cpp '// nothing'
expect_refused "a form description that the reader refuses" "/Bad.dfm: line 4: expected a value, found 'end'" \
    'vcl_add_package(Hello UNITS Hello FORMS Bad.dfm)' Bad.dfm "$(printf 'object Form1: TForm1\n  Width = 100\n  Caption = \nend')"
e2e_step "passed"
