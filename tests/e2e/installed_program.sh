#!/usr/bin/env bash
# The installed program on a virtual X server, driven by mouse clicks as a user drives
# it; what its windows show is read from the X server and by OCR.
source "$(dirname "${BASH_SOURCE[0]}")/e2e-support.sh"

# Where the form descriptions put things: frames at Left/Top, client sizes, buttons'
# centres in their windows' client areas.
MAIN_FRAME="275 161" MAIN_CLIENT="238 230"
FORM1_FRAME="294 116" FORM1_CLIENT="209 136"
FORM2_FRAME="371 120" FORM2_CLIENT="202 147"
BT_RTBPL="46 16" BT_DYNBPL="46 44" BT_DYNBPL2="46 72"
BT_GET="34 16" BT_SET="100 16"
FORM2_LABEL_AREA="202x115+0+32"   # below the buttons: only Label1
BOX_TEXT_AREA="10000x10000+48+0"  # right of the message box's icon

# A program's first window, while the rest of the suite runs beside this test: once it
# did not show within 30 s, for a reason not found (the report now has the program's
# state and stacks).
FIRST_WINDOW_TIMEOUT=90

prefix=$E2E_WORK/installed
e2e_step "cmake --install into $prefix"
e2e_install "$prefix"
mkdir "$E2E_WORK/cwd"
xs_start "$E2E_WORK/x"
e2e_step "X server $DISPLAY with openbox"

# expect_window TITLE "FRAME_X FRAME_Y" "CLIENT_W CLIENT_H" [TIMEOUT]: waits for the window,
# checks where it is and how big, and sets WINDOW to its id.
expect_window() {
    local frame_x frame_y client_w client_h x y w h
    read -r frame_x frame_y <<<"$2"
    read -r client_w client_h <<<"$3"
    WINDOW=$(xs_wait_window "$1" "${4:-30}") || e2e_fail "the window \"$1\" did not show"
    read -r x y w h < <(xs_frame_geometry "$WINDOW")
    e2e_near "$1's frame left" "$x" "$frame_x"
    e2e_near "$1's frame top" "$y" "$frame_y"
    read -r x y w h < <(xs_client_geometry "$WINDOW")
    e2e_near "$1's client width" "$w" "$client_w"
    e2e_near "$1's client height" "$h" "$client_h"
}

# expect_text TITLE CROP is|has|like TEXT: the window titled TITLE shows TEXT (OCR; see xs_wait_text).
expect_text() {
    xs_wait_text "$1" "$(printf '%s' "$1-$4" | tr -c 'A-Za-z0-9_-' _ | cut -c 1-40)" "$2" "$3" "$4" 10 ||
        e2e_fail "the window \"$1\" does not show \"$4\"; OCR read \"$(printf '%s' "$XS_LAST_TEXT" | tr '\n' '|')\""
    e2e_step "$1 shows \"$4\" (OCR read \"$(printf '%s' "$XS_LAST_TEXT" | tr '\n' '|')\")"
}

# press WINDOW "X Y" WHAT: clicks a button of a window.
press() {
    local x y
    e2e_step "press $3"
    read -r x y <<<"$2"
    xs_click_in "$1" "$x" "$y"
}

# close_window ID TITLE: the close box of the frame closes the window.
close_window() {
    e2e_step "close $2 with the close box"
    xs_click_close_box "$1"
    xs_wait_gone "$1" 10 || e2e_fail "$2 is still shown 10 s after a click on its close box"
}

# count_package_regions: sets REGIONS to the number of regions of the running program's
# memory that map a file called Dorvbpl2.bpl, seen from outside through /proc.
count_package_regions() {
    local maps
    xs_running "$program" && maps=$(cat "/proc/$program/maps") ||
        e2e_fail "the program (pid $program) has ended unexpectedly"
    REGIONS=$(printf '%s\n' "$maps" | awk '$NF ~ /\/Dorvbpl2\.bpl$/' | wc -l)
    PACKAGE_MAPS=$(printf '%s\n' "$maps" | grep -i '\.bpl$' || true)
}
package_unmapped() {
    count_package_regions
    [ "$REGIONS" -eq 0 ]
}

# end_program PID: closing the main window ends the program with exit code 0.
end_program() {
    close_window "$main" F_Main
    xs_wait_exit "$1" 15 || e2e_fail "the program still runs 15 s after its main window closed"
    [ "$XS_EXIT_CODE" -eq 0 ] || e2e_fail "the program ended with exit code $XS_EXIT_CODE, expected 0"
}

e2e_step "start $prefix/bin/dorvexe in $E2E_WORK/cwd"
xs_launch "$E2E_WORK/cwd" "$prefix/bin/dorvexe"
program=$XS_APP_PID
expect_window F_Main "$MAIN_FRAME" "$MAIN_CLIENT" "$FIRST_WINDOW_TIMEOUT"
main=$WINDOW
xprop -id "$main" _NET_WM_ICON | grep -q 'Icon (32 x 32)' ||
    e2e_fail "F_Main has no 32x32 icon: $(xprop -id "$main" _NET_WM_ICON | head -n 3)"
package_unmapped || e2e_fail "Dorvbpl2.bpl is mapped before any button was pressed: $PACKAGE_MAPS"

# The load-time path: the first press shows the first package's text, then the host's.
press "$main" "$BT_RTBPL" Bt_RtBpl
expect_window Form1 "$FORM1_FRAME" "$FORM1_CLIENT"
expect_text Form1 "" is "aaa"
close_window "$XS_LAST_ID" 'Form1 ("aaa")'
expect_text Form1 "" is "i = 1"
expect_window Form1 "$FORM1_FRAME" "$FORM1_CLIENT"
close_window "$XS_LAST_ID" 'Form1 ("i = 1")'
press "$main" "$BT_RTBPL" "Bt_RtBpl again"
expect_text Form1 "" is "i = 2"
close_window "$XS_LAST_ID" 'Form1 ("i = 2")'

# The run-time path: the package is mapped while its window is open, and only then.
press "$main" "$BT_DYNBPL" Bt_DynBpl
expect_window Form2 "$FORM2_FRAME" "$FORM2_CLIENT"
form2=$WINDOW
expect_text Form2 "$FORM2_LABEL_AREA" is "Label1"
! package_unmapped || e2e_fail "Dorvbpl2.bpl is not mapped while Form2 is open: $PACKAGE_MAPS"
press "$form2" "$BT_SET" Bt_Set
press "$form2" "$BT_SET" Bt_Set
press "$form2" "$BT_GET" Bt_Get
expect_text Form2 "$FORM2_LABEL_AREA" is "14"
close_window "$form2" Form2
xs_wait_until 5 package_unmapped ||
    e2e_fail "Dorvbpl2.bpl is still mapped after Form2 closed: $PACKAGE_MAPS"

# Loaded again: the host kept the value, the package's own counter starts again.
press "$main" "$BT_DYNBPL" "Bt_DynBpl again"
expect_window Form2 "$FORM2_FRAME" "$FORM2_CLIENT"
form2=$WINDOW
expect_text Form2 "$FORM2_LABEL_AREA" is "Label1"
press "$form2" "$BT_GET" Bt_Get
expect_text Form2 "$FORM2_LABEL_AREA" is "14"
press "$form2" "$BT_SET" Bt_Set
press "$form2" "$BT_GET" Bt_Get
expect_text Form2 "$FORM2_LABEL_AREA" is "7"
close_window "$form2" Form2

press "$main" "$BT_DYNBPL2" Bt_DynBpl2
expect_window Form2 "$FORM2_FRAME" "$FORM2_CLIENT"
expect_text Form2 "$FORM2_LABEL_AREA" is "i = 2"
close_window "$XS_LAST_ID" Form2
end_program "$program"

# A package that is missing: a message box, and the main window goes on working. A
# Dorvbpl2.bpl in the current directory must not be taken for the missing one.
copy=$E2E_WORK/missing-package
cp -a "$prefix" "$copy"
rm "$copy/lib/dorv/Dorvbpl2.bpl"
mkdir "$E2E_WORK/cwd-with-package"
cp "$prefix/lib/dorv/Dorvbpl2.bpl" "$E2E_WORK/cwd-with-package/"
e2e_step "start $copy/bin/dorvexe, whose Dorvbpl2.bpl is missing"
xs_launch "$E2E_WORK/cwd-with-package" "$copy/bin/dorvexe"
program=$XS_APP_PID
expect_window F_Main "$MAIN_FRAME" "$MAIN_CLIENT" "$FIRST_WINDOW_TIMEOUT"
main=$WINDOW
# The random part of the path is no text to test OCR on.
reason="*Package file DORVBPL2.BPL not found in /*/missing-package/lib/dorv/*"

press "$main" "$BT_DYNBPL" Bt_DynBpl
box=$(xs_wait_window Dorvexe 20) || e2e_fail "no message box titled Dorvexe"
expect_text Dorvexe "$BOX_TEXT_AREA" like "$reason"
# The failing call on a line of its own, the reason below it.
xs_text_is "$(head -n 1 <<<"$XS_LAST_TEXT")" "LoadPackage (DORVBPL2.BPL)" ||
    e2e_fail "the message box's first line is not \"LoadPackage (DORVBPL2.BPL)\"; OCR read \"$(tr '\n' '|' <<<"$XS_LAST_TEXT")\""
# Qt's message box puts its one button, OK, at its bottom right.
read -r x y w h < <(xs_client_geometry "$box")
e2e_step "press OK"
xs_click_in "$box" $((w - 51)) $((h - 22))
xs_wait_gone "$box" 10 || e2e_fail "the message box is still shown 10 s after a click on OK"

press "$main" "$BT_DYNBPL" "Bt_DynBpl again"
box=$(xs_wait_window Dorvexe 20) || e2e_fail "no message box titled Dorvexe the second time"
expect_text Dorvexe "$BOX_TEXT_AREA" like "$reason"
close_window "$box" "the message box"
package_unmapped || e2e_fail "a Dorvbpl2.bpl is mapped, though the program has none beside it: $PACKAGE_MAPS"
end_program "$program"

e2e_step "passed"
