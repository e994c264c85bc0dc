#!/usr/bin/env bash
# The module viewer of examples/, built against the installed development part and put
# beside the installed program as Dorvbpl2.bpl: Bt_DynBpl shows it, it lists the program
# and the three packages from the live module list, reaches the host's value through the
# module list, and is unmapped once its window is closed. With DORV_E2E_PREFIX set, the
# program and the development part are the ones installed there (/usr, from the Debian
# packages) rather than this build tree's.
source "$(dirname "${BASH_SOURCE[0]}")/e2e-support.sh"

# Fmain.dfm's buttons, centres in F_Main's client area, as in installed_program.sh; the
# viewer's window and buttons from examples/modview/Fviewer.dfm.
BT_DYNBPL="46 44" BT_DYNBPL2="46 72"
BT_REFRESH="41 16" BT_GET="114 16" BT_SET="178 16"
VALUE_AREA="290x25+214+4" MODULES_AREA="504x228+4+36"
FIRST_WINDOW_TIMEOUT=90

if [ -n "${DORV_E2E_PREFIX:-}" ]; then
    prefix=$DORV_E2E_PREFIX
else
    prefix=$E2E_WORK/installed
    e2e_step "cmake --install into $prefix"
    e2e_install "$prefix"
fi
e2e_step "examples/modview against $prefix"
e2e_build_example modview "$prefix" "$E2E_WORK/modview"
# A copy of the program's directory, with the viewer in place of the second package.
program_dir=$E2E_WORK/with-viewer
cp -a "$prefix/lib/dorv" "$program_dir"
cp "$E2E_WORK/modview/ModuleViewer.bpl" "$program_dir/Dorvbpl2.bpl"
e2e_step "$prefix/lib/dorv copied to $program_dir, with ModuleViewer.bpl as Dorvbpl2.bpl"

xs_start "$E2E_WORK/x"
mkdir "$E2E_WORK/cwd"

count_package_regions() {
    local maps
    xs_running "$program" && maps=$(cat "/proc/$program/maps") ||
        e2e_fail "the program (pid $program) has ended unexpectedly"
    REGIONS=$(printf '%s\n' "$maps" | awk '$NF ~ /\/Dorvbpl2\.bpl$/' | wc -l)
}
package_unmapped() {
    count_package_regions
    [ "$REGIONS" -eq 0 ]
}
expect_text() {
    xs_wait_text "Module viewer" "$(printf '%s' "viewer-$3" | tr -c 'A-Za-z0-9_-' _ | cut -c 1-40)" "$1" "$2" "$3" 10 ||
        e2e_fail "the module viewer does not show \"$3\"; OCR read \"$(printf '%s' "$XS_LAST_TEXT" | tr '\n' '|')\""
    e2e_step "the viewer shows \"$3\""
}
press() {
    local x y
    e2e_step "press $3"
    read -r x y <<<"$2"
    xs_click_in "$1" "$x" "$y"
}

xs_launch "$E2E_WORK/cwd" "$program_dir/Dorvexe"
program=$XS_APP_PID
main=$(xs_wait_window F_Main "$FIRST_WINDOW_TIMEOUT") || e2e_fail "F_Main did not show"
package_unmapped || e2e_fail "Dorvbpl2.bpl is mapped before any button was pressed"

press "$main" "$BT_DYNBPL" Bt_DynBpl
viewer=$(xs_wait_window "Module viewer" 30) || e2e_fail "Bt_DynBpl did not show the module viewer"
! package_unmapped || e2e_fail "Dorvbpl2.bpl is not mapped while the viewer is open"
# The newest module first: the viewer itself, the program (entered from its main function), the
# first package and the run-time package (entered when the loader mapped them).
expect_text "$MODULES_AREA" has "4 modules"
for module in Dorvbpl2.bpl Dorvbpl1.bpl Vcl50.bpl Dorvexe; do
    expect_text "$MODULES_AREA" has "$module"
done
expect_text "$MODULES_AREA" like "*Dorvbpl2.bpl*Dorvexe*Dorvbpl1.bpl*Vcl50.bpl*"
# The rows of the export tables: the viewer's 8 and the first package's 10.
expect_text "$MODULES_AREA" like "*8 exports: Dorvbpl2.bpl*10 exports: Dorvbpl1.bpl*"
press "$viewer" "$BT_SET" Bt_Set
press "$viewer" "$BT_SET" Bt_Set
press "$viewer" "$BT_GET" Bt_Get
expect_text "$VALUE_AREA" is "Host value 14"
press "$viewer" "$BT_REFRESH" Refresh
expect_text "$MODULES_AREA" like "*4 modules*Dorvbpl2.bpl*Dorvexe*"
e2e_step "close the viewer with the close box"
xs_click_close_box "$viewer"
xs_wait_gone "$viewer" 10 || e2e_fail "the viewer is still shown 10 s after a click on its close box"
xs_wait_until 5 package_unmapped || e2e_fail "Dorvbpl2.bpl (the viewer) is still mapped after its window closed"
e2e_step "Dorvbpl2.bpl (the viewer) is unmapped"

# Loaded again through the second procedure: the shared text, and the host kept its value.
press "$main" "$BT_DYNBPL2" Bt_DynBpl2
viewer=$(xs_wait_window "Module viewer" 30) || e2e_fail "Bt_DynBpl2 did not show the module viewer"
expect_text "$VALUE_AREA" is "Shared text aaa"
press "$viewer" "$BT_GET" Bt_Get
expect_text "$VALUE_AREA" is "Host value 14"
xs_click_close_box "$viewer"
xs_wait_gone "$viewer" 10 || e2e_fail "the viewer is still shown 10 s after a click on its close box"
xs_wait_until 5 package_unmapped || e2e_fail "Dorvbpl2.bpl (the viewer) is still mapped after its second window closed"

e2e_step "close F_Main"
xs_click_close_box "$main"
xs_wait_exit "$program" 15 || e2e_fail "the program still runs 15 s after its main window closed"
[ "$XS_EXIT_CODE" -eq 0 ] || e2e_fail "the program ended with exit code $XS_EXIT_CODE, expected 0"
e2e_step "passed"
