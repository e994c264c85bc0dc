#!/usr/bin/env bash
# The installed Windows program under Wine on a virtual X server with a window
# manager, driven by mouse clicks as a user drives it; what its windows show is
# read from the X server and by OCR, what the process maps from /proc.
source "$(dirname "${BASH_SOURCE[0]}")/windows-support.sh"

# Where the form descriptions put things. Left and Top place a window's outer
# frame, the window system's own; the client area lies inside it, 4 px in and
# 23 px down with Wine's frame and caption, and the window manager frames that
# again. Buttons' centres in their windows' client areas.
MAIN_CLIENT="279 184 238 230"
FORM1_CLIENT="298 139 209 136"
FORM2_CLIENT="375 143 202 147"
BT_RTBPL="46 16" BT_DYNBPL="46 44" BT_DYNBPL2="46 72"
BT_GET="34 16" BT_SET="100 16"
FORM2_LABEL_AREA="202x115+0+32"   # below the buttons: only Label1
BOX_TEXT_AREA="10000x10000+50+0"  # right of the message box's icon

# The first window of a new prefix, while the rest of the suite runs beside this test.
FIRST_WINDOW_TIMEOUT=90

prefix=$E2E_WORK/installed
e2e_step "cmake --install into $prefix"
e2e_install "$prefix"
mkdir "$E2E_WORK/cwd"
xs_start "$E2E_WORK/x"
e2e_step "X server $DISPLAY with openbox, Wine's X11 driver, prefix $DORV_WINEPREFIX"
export DORV_WINE_DISPLAY=x11

# expect_window TITLE "X Y WIDTH HEIGHT" [TIMEOUT]: waits for the window, checks where its
# client area is and how big, and sets WINDOW to its id.
expect_window() {
    local want_x want_y want_w want_h x y w h
    read -r want_x want_y want_w want_h <<<"$2"
    WINDOW=$(xs_wait_window "$1" "${3:-30}") || e2e_fail "the window \"$1\" did not show"
    read -r x y w h < <(xs_client_geometry "$WINDOW")
    e2e_near "$1's client left" "$x" "$want_x"
    e2e_near "$1's client top" "$y" "$want_y"
    e2e_near "$1's client width" "$w" "$want_w"
    e2e_near "$1's client height" "$h" "$want_h"
}

expect_text() {
    xs_wait_text "$1" "$(printf '%s' "$1-$4" | tr -c 'A-Za-z0-9_-' _ | cut -c 1-40)" "$2" "$3" "$4" 20 ||
        e2e_fail "the window \"$1\" does not show \"$4\"; OCR read \"$(printf '%s' "$XS_LAST_TEXT" | tr '\n' '|')\""
    e2e_step "$1 shows \"$4\" (OCR read \"$(printf '%s' "$XS_LAST_TEXT" | tr '\n' '|')\")"
}

press() {
    local x y
    e2e_step "press $3"
    read -r x y <<<"$2"
    xs_click_in "$1" "$x" "$y"
}

close_window() {
    e2e_step "close $2 with the close box"
    xs_click_close_box "$1"
    xs_wait_gone "$1" 10 || e2e_fail "$2 is still shown 10 s after a click on its close box"
}

# start_program DIRECTORY: starts the installed program's copy in DIRECTORY from the
# current directory $E2E_WORK/cwd; sets launched (what xs_launch started), program (the
# process that runs the Windows program) and main (its main window).
start_program() {
    e2e_step "start $1/Dorvexe.exe under Wine"
    xs_launch "$E2E_WORK/cwd" "$WINE_RUN" "$1/Dorvexe.exe"
    launched=$XS_APP_PID
    expect_window F_Main "$MAIN_CLIENT" "$FIRST_WINDOW_TIMEOUT"
    main=$WINDOW
    program=$(wine_program_pid "$launched") || e2e_fail "no process below $launched maps Dorvexe.exe"
}

# The regions of the program's memory that map a file called Dorvbpl2.bpl, seen from
# outside through /proc: Wine maps a module's sections from its file as Linux does.
count_package_regions() {
    local maps
    maps=$(cat "/proc/$program/maps" 2>/dev/null) || e2e_fail "the program (pid $program) has ended unexpectedly"
    REGIONS=$(printf '%s\n' "$maps" | awk 'tolower($NF) ~ /\/dorvbpl2\.bpl$/' | wc -l)
    PACKAGE_MAPS=$(printf '%s\n' "$maps" | grep -i '\.bpl$' || true)
}
package_unmapped() {
    count_package_regions
    [ "$REGIONS" -eq 0 ]
}

# end_program: closing the main window ends the program with exit code 0.
end_program() {
    close_window "$main" F_Main
    xs_wait_exit "$launched" 15 || e2e_fail "the program still runs 15 s after its main window closed"
    [ "$XS_EXIT_CODE" -eq 0 ] || e2e_fail "the program ended with exit code $XS_EXIT_CODE, expected 0"
}

start_program "$prefix"
xprop -id "$main" _NET_WM_ICON | grep -q 'Icon (32 x 32)' ||
    e2e_fail "F_Main has no 32x32 icon: $(xprop -id "$main" _NET_WM_ICON | head -n 3)"
package_unmapped || e2e_fail "Dorvbpl2.bpl is mapped before any button was pressed: $PACKAGE_MAPS"

# The load-time path: the first press shows the first package's text, then the host's.
press "$main" "$BT_RTBPL" Bt_RtBpl
expect_window Form1 "$FORM1_CLIENT"
expect_text Form1 "" is "aaa"
close_window "$XS_LAST_ID" 'Form1 ("aaa")'
expect_text Form1 "" is "i = 1"
close_window "$XS_LAST_ID" 'Form1 ("i = 1")'
press "$main" "$BT_RTBPL" "Bt_RtBpl again"
expect_text Form1 "" is "i = 2"
close_window "$XS_LAST_ID" 'Form1 ("i = 2")'

# The run-time path: the package is mapped while its window is open, and only then.
press "$main" "$BT_DYNBPL" Bt_DynBpl
expect_window Form2 "$FORM2_CLIENT"
form2=$WINDOW
expect_text Form2 "$FORM2_LABEL_AREA" is "Label1"
! package_unmapped || e2e_fail "Dorvbpl2.bpl is not mapped while Form2 is open: $PACKAGE_MAPS"
press "$form2" "$BT_SET" Bt_Set
press "$form2" "$BT_SET" Bt_Set
press "$form2" "$BT_GET" Bt_Get
expect_text Form2 "$FORM2_LABEL_AREA" is "14"
close_window "$form2" Form2
xs_wait_until 5 package_unmapped || e2e_fail "Dorvbpl2.bpl is still mapped after Form2 closed: $PACKAGE_MAPS"

# Loaded again: the host kept the value, the package's own counter starts again.
press "$main" "$BT_DYNBPL" "Bt_DynBpl again"
expect_window Form2 "$FORM2_CLIENT"
form2=$WINDOW
expect_text Form2 "$FORM2_LABEL_AREA" is "Label1"
press "$form2" "$BT_GET" Bt_Get
expect_text Form2 "$FORM2_LABEL_AREA" is "14"
press "$form2" "$BT_SET" Bt_Set
press "$form2" "$BT_GET" Bt_Get
expect_text Form2 "$FORM2_LABEL_AREA" is "7"
close_window "$form2" Form2
xs_wait_until 5 package_unmapped || e2e_fail "Dorvbpl2.bpl is still mapped after Form2 closed again: $PACKAGE_MAPS"

press "$main" "$BT_DYNBPL2" Bt_DynBpl2
expect_window Form2 "$FORM2_CLIENT"
expect_text Form2 "$FORM2_LABEL_AREA" is "i = 2"
close_window "$XS_LAST_ID" Form2
xs_wait_until 5 package_unmapped || e2e_fail "Dorvbpl2.bpl is still mapped after Bt_DynBpl2's Form2 closed: $PACKAGE_MAPS"
end_program

# expect_refusal WHAT REASON: Bt_DynBpl shows the refusal in a message box, twice, and the
# main window goes on working; nothing of a Dorvbpl2.bpl stays mapped.
expect_refusal() {
    local box x y w h
    press "$main" "$BT_DYNBPL" "Bt_DynBpl ($1)"
    box=$(xs_wait_window Dorvexe 20) || e2e_fail "no message box titled Dorvexe ($1)"
    expect_text Dorvexe "$BOX_TEXT_AREA" like "$2"
    # The failing call on a line of its own, the reason below it.
    xs_text_is "$(head -n 1 <<<"$XS_LAST_TEXT")" "LoadPackage (DORVBPL2.BPL)" ||
        e2e_fail "the message box's first line is not \"LoadPackage (DORVBPL2.BPL)\"; OCR read \"$(tr '\n' '|' <<<"$XS_LAST_TEXT")\""
    # The system's message box puts its one button, OK, in the middle of its bottom.
    read -r x y w h < <(xs_client_geometry "$box")
    e2e_step "press OK"
    xs_click_in "$box" $((w / 2)) $((h - 22))
    xs_wait_gone "$box" 10 || e2e_fail "the message box is still shown 10 s after a click on OK"
    package_unmapped || e2e_fail "a Dorvbpl2.bpl is mapped after its refusal ($1): $PACKAGE_MAPS"

    press "$main" "$BT_DYNBPL" "Bt_DynBpl again ($1)"
    box=$(xs_wait_window Dorvexe 20) || e2e_fail "no message box titled Dorvexe the second time ($1)"
    expect_text Dorvexe "$BOX_TEXT_AREA" like "$2"
    close_window "$box" "the message box"
    # The rest of the program still works.
    press "$main" "$BT_RTBPL" "Bt_RtBpl ($1)"
    expect_text Form1 "" is "aaa"
    close_window "$XS_LAST_ID" 'Form1 ("aaa")'
    expect_text Form1 "" is "i = 1"
    close_window "$XS_LAST_ID" 'Form1 ("i = 1")'
    package_unmapped || e2e_fail "a Dorvbpl2.bpl is mapped after its refusal ($1): $PACKAGE_MAPS"
}

# A package that is missing: a Dorvbpl2.bpl in the current directory must not be taken
# for it.
copy=$E2E_WORK/missing-package
cp -a "$prefix" "$copy"
rm "$copy/Dorvbpl2.bpl"
cp "$prefix/Dorvbpl2.bpl" "$E2E_WORK/cwd/"
start_program "$copy"
expect_refusal "missing" "LoadPackage (DORVBPL2.BPL)*Package file DORVBPL2.BPL not found in*"
end_program
rm "$E2E_WORK/cwd/Dorvbpl2.bpl"

# A damaged package: the first 4 KiB of the file, its headers and the start of its code.
copy=$E2E_WORK/damaged-package
cp -a "$prefix" "$copy"
head -c 4096 "$prefix/Dorvbpl2.bpl" >"$copy/Dorvbpl2.bpl"
start_program "$copy"
# The file is named as its directory spells it; OCR of the small text may misread a letter of it.
expect_refusal "damaged" "LoadPackage (DORVBPL2.BPL)*Dorvbpl2.bp*not*package*section lies*outside the file"
end_program

e2e_step "passed"
