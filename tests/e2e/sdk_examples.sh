#!/usr/bin/env bash
# The examples, each a project of its own that knows nothing of this tree, build against the
# installed development part alone, and bplinfo --check loads and unloads what they make. The
# CMake package works from wherever the prefix is moved, and says what is wrong with a module
# that names something else as a required package, or its required packages twice.
source "$(dirname "${BASH_SOURCE[0]}")/e2e-support.sh"

# Where the test command and the README install the tree.
prefix=$E2E_BUILD/installed
e2e_step "cmake --install into $prefix"
e2e_install "$prefix"

# check_package FILE REQUIRES EXPORT...: bplinfo reads the package's required packages and
# exported names from its file, and --check proves that it loads and unloads.
check_package() {
    local file=$1 requires=$2 report name check
    shift 2
    report=$("$prefix/bin/bplinfo" "$file") || e2e_fail "bplinfo $file failed: $report"
    printf '%s\n' "$report" | grep -qx "Requires     $requires" ||
        e2e_fail "$file does not require exactly $requires: $report"
    for name in Initialize Finalize "$@"; do
        printf '%s\n' "$report" | grep -q "^\(Exports \)\? *$(printf '%s' "$name" | sed 's/[$@]/\\&/g') " ||
            e2e_fail "$file does not export $name: $report"
    done
    check=$(env -u DISPLAY "$prefix/bin/bplinfo" --check "$file" 2>&1) || e2e_fail "bplinfo --check $file failed: $check"
    printf '%s\n' "$check" | grep -q '^After the unload: gone: ' || e2e_fail "bplinfo --check $file reported: $check"
    e2e_step "$(basename "$file"): requires $requires, exports $*, gone after its unload"
}

e2e_step "examples/hello against $prefix"
e2e_build_example hello "$prefix" "$E2E_WORK/hello"
check_package "$E2E_WORK/hello/Hello.bpl" VCL50 '@HelloShow$qqrv'

e2e_step "examples/modview against $prefix"
e2e_build_example modview "$prefix" "$E2E_WORK/modview"
check_package "$E2E_WORK/modview/ModuleViewer.bpl" "VCL50, DORVBPL1" '@FBpl2Show$qqrv' '@FBpl2Show2$qqrv'
needed=" $(readelf -d "$E2E_WORK/modview/ModuleViewer.bpl" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | tr '\n' ' ')"
[[ "$needed" == *" Dorvbpl1.bpl "* && "$needed" == *" Vcl50.bpl "* ]] ||
    e2e_fail "ModuleViewer.bpl does not need both Dorvbpl1.bpl and Vcl50.bpl: $needed"

e2e_step "no path of the build tree or the sources in the installed CMake package"
found=$(grep -rlF -e "$E2E_BUILD" -e "$E2E_SOURCE" "$prefix/lib/cmake" || true)
[ -z "$found" ] || e2e_fail "the installed CMake package names the build tree or the sources: $found"

moved=$E2E_WORK/moved
cp -a "$prefix" "$moved"
e2e_step "the prefix copied to $moved: hello builds against the copy and finds the run-time package there"
e2e_build_example hello "$moved" "$E2E_WORK/hello-moved"
# shellcheck disable=SC2016  # $ORIGIN is meant literally
runpath=$(readelf -d "$E2E_WORK/hello-moved/Hello.bpl" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p')
[ "$runpath" = "\$ORIGIN:$moved/lib/dorv" ] || e2e_fail "Hello.bpl in its build tree has RUNPATH \"$runpath\""

# A program of one's own, built by vcl_add_program against the installed part, loads Hello.bpl
# through LoadPackage, finds its procedure in the module list and unloads it again.
e2e_step "a program of one's own against $prefix loads Hello.bpl"
program_project=$E2E_WORK/program
mkdir -p "$program_project"
cat >"$program_project/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.25)
project(Loader LANGUAGES CXX)
find_package(Vcl50 CONFIG REQUIRED)
vcl_add_program(Loader SOURCES Loader.cpp)
CMAKE
cat >"$program_project/Loader.cpp" <<'SOURCE'
#include <vcl.h>

#include <cstdio>
#include <iterator>

namespace {
const PackageUnitEntry UnitRows[] = {CLASS_LIBRARY_UNITS};

int CountModules() {
    int Count = 0;
    for (TLibModule* Module = LibModuleList; Module; Module = Module->Next) ++Count;
    return Count;
}
}  // namespace

extern const PackageInfoTable Sysinit::ProgramUnits = {static_cast<int>(std::size(UnitRows)), UnitRows};

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    try {
        const int Before = CountModules();
        const HINST Package = LoadPackage(ParamStr(1));
        const bool Found = GetProcAddress(Package, "@HelloShow$qqrv") != nullptr;
        const int Loaded = CountModules();
        UnloadPackage(Package);
        std::printf("modules %d, loaded %d, after %d, HelloShow %s\n", Before, Loaded, CountModules(),
                    Found ? "found" : "missing");
    } catch (Exception& E) {
        std::printf("failed: %s\n", E.Message.c_str());
        return 1;
    }
    return 0;
}
SOURCE
"$E2E_CMAKE" -S "$program_project" -B "$program_project/build" -DCMAKE_PREFIX_PATH="$prefix" >"$E2E_WORK/example.log" 2>&1 &&
    "$E2E_CMAKE" --build "$program_project/build" >>"$E2E_WORK/example.log" 2>&1 ||
    e2e_fail "building the program against $prefix failed: $(cat "$E2E_WORK/example.log")"
output=$(QT_QPA_PLATFORM=offscreen "$program_project/build/Loader" "$E2E_WORK/hello/Hello.bpl" 2>"$E2E_WORK/program.err") ||
    e2e_fail "the program failed: $output $(cat "$E2E_WORK/program.err")"
# The program and the run-time package; the package too while it is loaded.
[ "$output" = "modules 2, loaded 3, after 2, HelloShow found" ] || e2e_fail "the program printed: $output $(cat "$E2E_WORK/program.err")"
e2e_step "the program printed \"$output\""

# expect_refused WHAT EXPECTED CMAKELISTS [MANIFEST]: a project of one package that the CMake
# package or vclres refuses, saying EXPECTED.
expect_refused() {
    local project=$E2E_WORK/refused-$1 output
    mkdir -p "$project"
    cp "$E2E_SOURCE/examples/hello/Hello.cpp" "$E2E_SOURCE/examples/hello/Hello.dfm" "$project/"
    printf 'cmake_minimum_required(VERSION 3.25)\nproject(Refused LANGUAGES CXX)\nfind_package(Vcl50 CONFIG REQUIRED)\n%s\n' \
        "$3" >"$project/CMakeLists.txt"
    if [ -n "${4:-}" ]; then printf '%s\n' "$4" >"$project/Hello.res.json"; else cp "$E2E_SOURCE/examples/hello/Hello.res.json" "$project/"; fi
    if output=$("$E2E_CMAKE" -S "$project" -B "$project/build" -DCMAKE_PREFIX_PATH="$prefix" 2>&1) &&
        output=$("$E2E_CMAKE" --build "$project/build" 2>&1); then
        e2e_fail "$1: the build did not fail: $output"
    fi
    [[ "$output" == *"$2"* ]] || e2e_fail "$1: the failure does not say \"$2\": $output"
    e2e_step "$1: refused with \"$2\""
}
expect_refused "a program required as a package" "which is no package of the class library" \
    'vcl_add_package(Hello SOURCES Hello.cpp RESOURCES Hello.res.json REQUIRES Vcl50::vclres)'
expect_refused "an unknown target required" "requires Nothing, which is no target" \
    'vcl_add_package(Hello SOURCES Hello.cpp RESOURCES Hello.res.json REQUIRES Nothing)'
expect_refused "required packages in the manifest too" "which the build gives" \
    'vcl_add_package(Hello SOURCES Hello.cpp RESOURCES Hello.res.json REQUIRES Vcl50::Dorvbpl1)' \
    '{"resources": [{"name": "PACKAGEINFO", "packageinfo": {"flags": ["PackageModule"], "requires": ["VCL50"]}}]}'
e2e_step "passed"
