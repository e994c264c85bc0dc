#!/usr/bin/env bash
# The tour of tools/tour.sh on the Windows build: builds it if needed, runs the typical
# session under Wine on a virtual X server of its own, with Wine's X11 driver in a Wine
# prefix of its own, and writes a picture of each step, cut to the windows that matter.
# Usage: bash tools/windows-tour.sh [DIRECTORY]   (the pictures go to docs/tour/windows/)
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
source "$ROOT/tools/xsession.sh"

OUT=$(realpath -m "${1:-$ROOT/docs/tour/windows}")

BT_RTBPL="46 16" BT_DYNBPL="46 44" BT_GET="34 16" BT_SET="100 16"
FORM2_LABEL_AREA="202x115+0+32"
XS_OCR_WAYS=("${XS_WINE_OCR_WAYS[@]}")

WORK=$(mktemp -d "${TMPDIR:-/tmp}/dorv-windows-tour.XXXXXX")
export DORV_WINEPREFIX=$WORK/wine-prefix DORV_WINE_DISPLAY=x11
# The prefix's server and services were started for the tour alone.
trap 'WINEPREFIX=$DORV_WINEPREFIX /usr/lib/wine/wineserver64 -k 2>/dev/null || true; xs_stop; rm -rf "$WORK"' EXIT
trap 'exit 143' TERM
trap 'exit 130' INT

stop_tour() {
    say "The tour stopped: $*"
    [ "$XS_STARTED" = yes ] && say "Windows shown: $(xs_describe_windows)"
    [ -n "$XS_LAST_SHOT" ] && say "Last OCR read: \"$(printf '%s' "$XS_LAST_TEXT" | tr '\n' '|')\""
    exit 1
}

press() {
    local x y
    read -r x y <<<"$2"
    xs_click_in "$1" "$x" "$y"
}

show() {
    xs_wait_text "$1" tour "$2" "${4:-is}" "$3" 15 || stop_tour "the window $1 does not show \"$3\""
}

picture() {
    local name=$1
    shift
    xdotool mousemove 0 0
    sleep 0.3
    xs_shot_screen "$WORK/pictures/$name.png" "$@"
    say "  $name.png"
}

close_window() {
    xs_click_close_box "$1"
    xs_wait_gone "$1" 10 || stop_tour "a window did not close"
}

end_program() {
    close_window "$main"
    xs_wait_exit "$1" 15 || stop_tour "Dorvexe.exe still runs after its main window closed"
}

ensure_packages xvfb openbox xdotool x11-utils imagemagick tesseract-ocr tesseract-ocr-eng
if [ -f "$WINDOWS_BUILD/CMakeCache.txt" ]; then build_windows_tree; else build_windows_tree -DDORV_BUILD_TESTS=OFF; fi
cmake --install "$WINDOWS_BUILD" --prefix "$WORK/installed" >"$WORK/install.log" 2>&1 ||
    stop_tour "cmake --install failed: $(cat "$WORK/install.log")"
mkdir "$WORK/pictures"
xs_start "$WORK/x"
say "Tour of Dorvexe.exe under Wine on the virtual display $DISPLAY:"

xs_launch "$WORK" "$ROOT/tools/wine-run.sh" "$WORK/installed/Dorvexe.exe"
main=$(xs_wait_window F_Main 90) || stop_tour "the main window did not show"
picture 1-main-window "$main"

press "$main" "$BT_RTBPL"
show Form1 "" "aaa"
picture 2-form1-first-text "$main" "$XS_LAST_ID"
close_window "$XS_LAST_ID"
show Form1 "" "i = 1"
picture 3-form1-shared-text "$main" "$XS_LAST_ID"
close_window "$XS_LAST_ID"

press "$main" "$BT_DYNBPL"
form2=$(xs_wait_window Form2) || stop_tour "Form2 did not show"
press "$form2" "$BT_SET"
press "$form2" "$BT_SET"
press "$form2" "$BT_GET"
show Form2 "$FORM2_LABEL_AREA" "14"
picture 4-form2-host-value "$main" "$form2"
close_window "$form2"
end_program "$XS_APP_PID"

cp -a "$WORK/installed" "$WORK/dorv"
rm "$WORK/dorv/Dorvbpl2.bpl"
xs_launch "$WORK" "$ROOT/tools/wine-run.sh" "$WORK/dorv/Dorvexe.exe"
main=$(xs_wait_window F_Main 90) || stop_tour "the main window did not show"
press "$main" "$BT_DYNBPL"
show Dorvexe "10000x10000+50+0" "LoadPackage (DORVBPL2.BPL)" has
picture 5-missing-package "$main" "$XS_LAST_ID"
close_window "$XS_LAST_ID"
end_program "$XS_APP_PID"

# Only a complete tour replaces the pictures.
mkdir -p "$OUT"
cp "$WORK"/pictures/*.png "$OUT/"
say "The pictures of the tour are in $OUT"
