#!/usr/bin/env bash
# The Windows installer under Wine, as a user of the machine meets it: msiexec
# installs the program, its packages and the C++ run time's DLLs in Program
# Files with a Start menu entry for every user; the installed program runs
# (on a virtual X server, driven by clicks); msiexec uninstalls it, and nothing
# of it is left: no file, no Start menu entry, no registry key.
source "$(dirname "${BASH_SOURCE[0]}")/windows-support.sh"

BT_RTBPL="46 16" BT_DYNBPL="46 44"
FORM2_LABEL_AREA="202x115+0+32"
FIRST_WINDOW_TIMEOUT=90

# The build makes the installer on demand; one build at a time in the build tree.
e2e_step "cmake --build $E2E_BUILD --target msi"
flock "$E2E_BUILD/install_manifest.lock" "$E2E_CMAKE" --build "$E2E_BUILD" --target msi >"$E2E_WORK/msi.log" 2>&1 ||
    e2e_fail "the target msi failed: $(cat "$E2E_WORK/msi.log")"
msi=$(ls "$E2E_BUILD"/Dorvexe-*-x64.msi)
cp "$msi" "$E2E_WORK/Dorvexe.msi"
product=$(msiinfo export "$msi" Property | tr -d "\r" | awk -F'\t' '$1 == "ProductCode" {print $2}')
[ -n "$product" ] || e2e_fail "$msi has no ProductCode"
# For every user of the machine, its entry in the Start menu of all users.
[ "$(msiinfo export "$msi" Property | tr -d "\r" | awk -F'\t' '$1 == "ALLUSERS" {print $2}')" = 1 ] ||
    e2e_fail "$msi does not install for all users (ALLUSERS is not 1)"
msiinfo export "$msi" Shortcut | tr -d "\r" | awk -F'\t' '$2 == "ProgramMenuFolder" && $3 == "Dorvexe"' | grep -q . ||
    e2e_fail "$msi has no shortcut Dorvexe in ProgramMenuFolder: $(msiinfo export "$msi" Shortcut)"

# Nothing of Wine's reaches the user's own menus or settings.
export XDG_DATA_HOME=$E2E_WORK/data WINEDLLOVERRIDES="mscoree,mshtml,winedbg.exe,winemenubuilder.exe="
xs_start "$E2E_WORK/x"
export DORV_WINE_DISPLAY=x11
drive=$DORV_WINEPREFIX/drive_c
folder="$drive/Program Files/Dorv"
# Windows resolves ProgramMenuFolder to the Start menu of all users when ALLUSERS is 1;
# Wine 8 to the user's own whatever ALLUSERS says. The entry is looked for in both.
entries=("$drive/ProgramData/Microsoft/Windows/Start Menu/Programs/Dorvexe.lnk"
         "$drive/users/$(id -un)/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Dorvexe.lnk")
uninstall="HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$product"
files=(Dorvexe.exe Vcl50.bpl Dorvbpl1.bpl Dorvbpl2.bpl libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)

# wine COMMAND...: a program of Wine's (msiexec, reg) in the test's prefix; its output in
# $E2E_WORK/wine.out and .err.
wine() {
    "$WINE_RUN" "$@" </dev/null >"$E2E_WORK/wine.out" 2>"$E2E_WORK/wine.err"
}
said() { printf 'output: "%s", errors: "%s"' "$(cat "$E2E_WORK/wine.out")" "$(tail -n 5 "$E2E_WORK/wine.err")"; }
key_present() { wine reg query "$1"; }

e2e_step "msiexec /i Dorvexe.msi /qn"
wine msiexec /i 'Z:'"${E2E_WORK//\//\\}"'\Dorvexe.msi' /qn || e2e_fail "msiexec /i failed with $?; $(said)"
for file in "${files[@]}"; do
    [ -f "$folder/$file" ] || e2e_fail "no $file in Program Files\\Dorv after the installation: $(ls "$folder" 2>&1)"
done
entry=""
for candidate in "${entries[@]}"; do [ -f "$candidate" ] && entry=$candidate; done
[ -n "$entry" ] || e2e_fail "no Start menu entry Dorvexe.lnk: $(find "$drive" -iname '*.lnk' 2>&1)"
grep -aq 'Dorvexe\.exe' "$entry" || e2e_fail "the Start menu entry does not lead to Dorvexe.exe"
key_present "$uninstall" || e2e_fail "no uninstall entry $uninstall; $(said)"
grep -q 'DisplayName.*Dorvexe' "$E2E_WORK/wine.out" || e2e_fail "the uninstall entry names no Dorvexe: $(said)"
e2e_step "installed: ${files[*]}, the Start menu entry, the uninstall entry"

# The installed program, from another directory: both packages are found beside it.
mkdir "$E2E_WORK/cwd"
xs_launch "$E2E_WORK/cwd" "$WINE_RUN" "$folder/Dorvexe.exe"
launched=$XS_APP_PID
main=$(xs_wait_window F_Main "$FIRST_WINDOW_TIMEOUT") || e2e_fail "the installed program showed no main window"
read -r x y <<<"$BT_RTBPL"
e2e_step "press Bt_RtBpl"
xs_click_in "$main" "$x" "$y"
xs_wait_text Form1 form1 "" is "aaa" 10 || e2e_fail "Form1 does not show \"aaa\"; OCR read \"$XS_LAST_TEXT\""
xs_click_close_box "$XS_LAST_ID"
xs_wait_text Form1 form1 "" is "i = 1" 10 || e2e_fail "Form1 does not show \"i = 1\"; OCR read \"$XS_LAST_TEXT\""
xs_click_close_box "$XS_LAST_ID"
xs_wait_gone "$XS_LAST_ID" 10 || e2e_fail "Form1 did not close"
read -r x y <<<"$BT_DYNBPL"
e2e_step "press Bt_DynBpl"
xs_click_in "$main" "$x" "$y"
xs_wait_text Form2 form2 "$FORM2_LABEL_AREA" is "Label1" 10 ||
    e2e_fail "Form2 does not show \"Label1\"; OCR read \"$XS_LAST_TEXT\""
xs_click_close_box "$XS_LAST_ID"
xs_wait_gone "$XS_LAST_ID" 10 || e2e_fail "Form2 did not close"
xs_click_close_box "$main"
xs_wait_exit "$launched" 15 || e2e_fail "the installed program still runs 15 s after its main window closed"
[ "$XS_EXIT_CODE" -eq 0 ] || e2e_fail "the installed program ended with exit code $XS_EXIT_CODE, expected 0"
e2e_step "the installed program showed both packages' windows and ended with exit code 0"

e2e_step "msiexec /x Dorvexe.msi /qn"
wine msiexec /x 'Z:'"${E2E_WORK//\//\\}"'\Dorvexe.msi' /qn || e2e_fail "msiexec /x failed with $?; $(said)"
[ ! -e "$folder" ] || e2e_fail "Program Files\\Dorv is left after the uninstallation: $(ls -A "$folder")"
for entry in "${entries[@]}"; do
    [ ! -e "$entry" ] || e2e_fail "the Start menu entry is left after the uninstallation: $entry"
done
! key_present "$uninstall" || e2e_fail "the uninstall entry is left after the uninstallation: $(said)"
! key_present 'HKLM\Software\Dorv' || e2e_fail "HKLM\\Software\\Dorv is left after the uninstallation: $(said)"
[ ! -e "$drive/windows/Installer/$product" ] || e2e_fail "C:\\windows\\Installer\\$product is left after the uninstallation"
left=$(ls "$drive/windows/Installer" 2>/dev/null | grep -i '\.msi$' || true)
[ -z "$left" ] || e2e_fail "the installer's copy is left in C:\\windows\\Installer: $left"
[ -z "$(find "$XDG_DATA_HOME" -type f 2>/dev/null)" ] || e2e_fail "files outside the prefix: $(find "$XDG_DATA_HOME" -type f)"
e2e_step "passed"
