# A private X session for the end-to-end test and the tour: a virtual X server
# (Xvfb) with a window manager (openbox), programs started in it, mouse clicks
# on computed places, and reading windows back (geometry from the server, text
# by OCR). Source it after `set -euo pipefail`. Every wait has a timeout, and
# xs_stop ends only the processes started here.

XS_NEEDED_COMMANDS=(Xvfb openbox xdotool xwininfo xprop import convert tesseract)
XS_PACKAGES="xvfb openbox xdotool x11-utils imagemagick tesseract-ocr tesseract-ocr-eng tesseract-ocr-rus"
XS_PIDS=()          # everything started here, in the order started
XS_APP_PIDS=()      # the programs among them, started by xs_launch
XS_DIR=""           # the session's own files
XS_SHOT_COUNT=0
XS_STARTED=no
XS_LAST_ID="" XS_LAST_SHOT="" XS_LAST_TEXT=""  # what xs_wait_text read last

xs_say() { printf '%s\n' "$*" >&2; }

# xs_check_commands: fails with the packages to install when a tool is missing.
xs_check_commands() {
    local missing=() command
    for command in "${XS_NEEDED_COMMANDS[@]}"; do
        command -v "$command" >/dev/null || missing+=("$command")
    done
    if [ ${#missing[@]} -gt 0 ]; then
        xs_say "Missing commands: ${missing[*]}. Install the Debian packages $XS_PACKAGES (tools/test.sh does)."
        return 1
    fi
}

# xs_now: seconds since boot, whole. Deadlines count on it rather than on bash's SECONDS,
# which follows the wall clock: when that is set forward, a wait ends early.
xs_now() {
    local uptime
    read -r uptime _ </proc/uptime
    printf '%s\n' "${uptime%.*}"
}

# xs_wait_until TIMEOUT_SECONDS COMMAND...: runs COMMAND every 0.1 s until it succeeds.
xs_wait_until() {
    local deadline=$(($(xs_now) + $1))
    shift
    until "$@"; do
        [ "$(xs_now)" -lt "$deadline" ] || return 1
        sleep 0.1
    done
}

# xs_start DIR: starts Xvfb and openbox with their files in DIR and exports DISPLAY.
xs_start() {
    XS_DIR=$1
    mkdir -p "$XS_DIR/config" "$XS_DIR/runtime" "$XS_DIR/shots" "$XS_DIR/fontconfig-cache"
    chmod 700 "$XS_DIR/runtime"
    xs_check_commands
    # Only the DejaVu fonts: what the windows look like, and so what OCR reads, does
    # not depend on the other fonts a machine happens to have.
    cat >"$XS_DIR/fonts.conf" <<EOF
<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "fonts.dtd">
<fontconfig>
  <dir>/usr/share/fonts/truetype/dejavu</dir>
  <cachedir>$XS_DIR/fontconfig-cache</cachedir>
  <include ignore_missing="yes">/etc/fonts/conf.d</include>
</fontconfig>
EOF
    export FONTCONFIG_FILE="$XS_DIR/fonts.conf"
    # The user's own settings (openbox's rc.xml, Qt's) stay out of the session.
    export XDG_CONFIG_HOME="$XS_DIR/config" XDG_RUNTIME_DIR="$XS_DIR/runtime"
    unset WAYLAND_DISPLAY QT_QPA_PLATFORM SESSION_MANAGER
    # No session bus: without one, libdbus would try to start one for each program.
    export DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/dorv-no-session-bus

    # -displayfd: the server picks a free display and writes its number once it accepts clients.
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$XS_DIR/display" >"$XS_DIR/xvfb.log" 2>&1 &
    XS_PIDS+=($!)
    local xvfb=$!
    if ! xs_wait_until 20 xs_display_written; then
        kill -0 "$xvfb" 2>/dev/null || xs_say "Xvfb ended at once; its log: $(cat "$XS_DIR/xvfb.log")"
        xs_say "Xvfb did not report a display within 20 s"
        return 1
    fi
    DISPLAY=":$(head -n 1 "$XS_DIR/display")"
    export DISPLAY
    XS_STARTED=yes

    # openbox names itself on the root before it is done starting, and a window
    # mapped in between can stay unmapped for good: its start-up command, which
    # runs once it is done, tells when it is.
    openbox --sm-disable --startup "touch '$XS_DIR/openbox-started'" >"$XS_DIR/openbox.log" 2>&1 &
    XS_PIDS+=($!)
    if ! xs_wait_until 20 xs_window_manager_running; then
        xs_say "openbox did not take over display $DISPLAY within 20 s; its log: $(cat "$XS_DIR/openbox.log")"
        return 1
    fi
}

xs_display_written() { grep -q '^[0-9][0-9]*$' "$XS_DIR/display" 2>/dev/null; }

# A window manager that follows the EWMH names its check window on the root window.
xs_window_manager_running() {
    [ -e "$XS_DIR/openbox-started" ] || return 1
    local check
    check=$(xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null) || return 1
    case $check in *"window id #"*) ;; *) return 1 ;; esac
    xprop -id "${check##* }" _NET_WM_NAME 2>/dev/null | grep -q '"Openbox"'
}

# xs_stop: ends what xs_start and xs_launch started, the last started first.
xs_stop() {
    local i pid
    for ((i = ${#XS_PIDS[@]} - 1; i >= 0; i--)); do
        pid=${XS_PIDS[i]}
        xs_running "$pid" || continue
        kill -TERM "$pid" 2>/dev/null || true
        xs_wait_until 5 xs_not_running "$pid" || kill -KILL "$pid" 2>/dev/null || true
    done
    for pid in "${XS_PIDS[@]}"; do wait "$pid" 2>/dev/null || true; done
    XS_PIDS=()
}

# xs_running PID: true while the process exists and has not exited (a zombie has).
xs_running() {
    local stat
    stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
    stat=${stat##*) }
    [ "${stat%% *}" != Z ]
}
xs_not_running() { ! xs_running "$1"; }

# xs_describe_processes: what became of everything started here, for messages: a
# process still running with its state and where it waits, or that it has ended.
xs_describe_processes() {
    local pid stat name state out=()
    for pid in "${XS_PIDS[@]}"; do
        name=$(cat "/proc/$pid/comm" 2>/dev/null || echo "process $pid")
        if xs_running "$pid"; then
            stat=$(cat "/proc/$pid/stat" 2>/dev/null)
            state=${stat##*) }
            out+=("$name ($pid) running, state ${state%% *}, waiting in $(cat "/proc/$pid/wchan" 2>/dev/null || echo '?'), $(ls "/proc/$pid/task" 2>/dev/null | wc -l) threads")
        else
            out+=("$name ($pid) ended")
        fi
    done
    local joined=""
    for name in "${out[@]}"; do joined+="${joined:+; }$name"; done
    printf '%s\n' "${joined:-none}"
}

# xs_launch DIRECTORY PROGRAM [ARGUMENT...]: starts PROGRAM in DIRECTORY, its output in
# the session's files; sets XS_APP_PID, XS_APP_OUT and XS_APP_ERR.
xs_launch() {
    local directory=$1
    shift
    XS_APP_OUT="$XS_DIR/program-$((${#XS_PIDS[@]})).out"
    XS_APP_ERR="${XS_APP_OUT%.out}.err"
    (cd "$directory" && exec "$@" </dev/null >"$XS_APP_OUT" 2>"$XS_APP_ERR") &
    XS_APP_PID=$!
    XS_PIDS+=("$XS_APP_PID")
    XS_APP_PIDS+=("$XS_APP_PID")
}

# xs_wait_exit PID TIMEOUT: waits for a program started by xs_launch to end and sets
# XS_EXIT_CODE; fails when it is still running after TIMEOUT seconds.
xs_wait_exit() {
    xs_wait_until "$2" xs_not_running "$1" || return 1
    XS_EXIT_CODE=0
    wait "$1" || XS_EXIT_CODE=$?
}

# xs_find_window TITLE: prints the id of the one viewable window titled exactly TITLE.
xs_find_window() {
    local id found=()
    # --name matches a regular expression, ignoring case: check the exact title after.
    for id in $(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null || true); do
        [ "$(xdotool getwindowname "$id" 2>/dev/null)" = "$1" ] && found+=("$id")
    done
    [ ${#found[@]} -eq 1 ] || return 1
    printf '%s\n' "${found[0]}"
}

# xs_wait_window TITLE [TIMEOUT]: waits until one window titled TITLE is shown and framed
# by the window manager, then prints its id.
xs_wait_window() {
    local title=$1 timeout=${2:-20} deadline id
    deadline=$(($(xs_now) + timeout))
    while :; do
        if id=$(xs_find_window "$title") && xprop -id "$id" _NET_FRAME_EXTENTS 2>/dev/null | grep -q '='; then
            # A click right after the window appears can get lost.
            sleep 0.3
            printf '%s\n' "$id"
            return 0
        fi
        if [ "$(xs_now)" -ge "$deadline" ]; then
            xs_say "No window titled \"$title\" within $timeout s. Windows shown: $(xs_describe_windows)"
            return 1
        fi
        sleep 0.1
    done
}

# xs_wait_gone ID [TIMEOUT]: waits until the window is no longer shown.
xs_wait_gone() {
    xs_wait_until "${2:-10}" xs_window_not_viewable "$1"
}
xs_window_not_viewable() { ! xwininfo -id "$1" 2>/dev/null | grep -q 'Map State: IsViewable'; }

# xs_describe_windows: the titles and places of the framed windows, for messages.
xs_describe_windows() {
    local id list=()
    for id in $(xdotool search --onlyvisible --name '' 2>/dev/null || true); do
        xprop -id "$id" _NET_FRAME_EXTENTS 2>/dev/null | grep -q '=' || continue
        list+=("\"$(xdotool getwindowname "$id" 2>/dev/null)\" $(xs_client_geometry "$id" | tr ' ' ,)")
    done
    [ ${#list[@]} -gt 0 ] && printf '%s; ' "${list[@]}" || printf 'none'
}

# xs_client_geometry ID: "X Y WIDTH HEIGHT" of the window's client area on the screen.
xs_client_geometry() {
    xwininfo -id "$1" | awk '/Absolute upper-left X:/ {x = $4} /Absolute upper-left Y:/ {y = $4}
                             /^ *Width:/ {w = $2} /^ *Height:/ {h = $2} END {print x, y, w, h}'
}

# xs_frame_geometry ID: "X Y WIDTH HEIGHT" of the window with the frame the window manager added.
xs_frame_geometry() {
    local x y w h left right top bottom
    read -r x y w h < <(xs_client_geometry "$1")
    read -r left right top bottom < <(xprop -id "$1" _NET_FRAME_EXTENTS | sed 's/.*= *//; s/,/ /g')
    printf '%s %s %s %s\n' $((x - left)) $((y - top)) $((w + left + right)) $((h + top + bottom))
}

# xs_click_at X Y: a left click at a place on the screen, as a user makes it.
xs_click_at() {
    xdotool mousemove "$1" "$2"
    sleep 0.3
    xdotool click 1
}

# xs_click_in ID X Y: a left click at a place of the window's client area.
xs_click_in() {
    local x y w h
    read -r x y w h < <(xs_client_geometry "$1")
    xs_click_at $((x + $2)) $((y + $3))
}

# xs_click_close_box ID: closes the window as a user does, with the close box of openbox's
# frame: the rightmost button of the title bar, 11 px from the frame's right edge.
xs_click_close_box() {
    local x y w h
    read -r x y w h < <(xs_frame_geometry "$1")
    xs_click_at $((x + w - 11)) $((y + 10))
}

# xs_shot ID NAME: saves the window's content as a numbered PNG in the session's shots;
# sets XS_SHOT to its path.
xs_shot() {
    XS_SHOT_COUNT=$((XS_SHOT_COUNT + 1))
    XS_SHOT=$(printf '%s/shots/%02d-%s.png' "$XS_DIR" "$XS_SHOT_COUNT" "$2")
    import -window "$1" "$XS_SHOT"
}

# xs_shot_screen FILE [ID...]: the screen, or the part of it that the frames of the windows
# cover, transparent around them.
xs_shot_screen() {
    local file=$1 id x y w h left=100000 top=100000 right=0 bottom=0 frames=()
    shift
    import -window root "$file"
    [ $# -gt 0 ] || return 0
    for id in "$@"; do
        read -r x y w h < <(xs_frame_geometry "$id")
        frames+=("$x $y $w $h")
        ((x < left)) && left=$x
        ((y < top)) && top=$y
        ((x + w > right)) && right=$((x + w))
        ((y + h > bottom)) && bottom=$((y + h))
    done
    local mask=(-size "$((right - left))x$((bottom - top))" xc:black -fill white) frame
    for frame in "${frames[@]}"; do
        read -r x y w h <<<"$frame"
        mask+=(-draw "rectangle $((x - left)),$((y - top)) $((x - left + w - 1)),$((y - top + h - 1))")
    done
    convert "$file" -crop "$((right - left))x$((bottom - top))+$left+$top" +repage \
        \( "${mask[@]}" \) -alpha off -compose CopyOpacity -composite -strip "$file"
}

# How xs_ocr prepares a picture: the grey window background is lifted to white and the
# text enlarged, as tesseract reads little or nothing of 12 px text on grey. With more
# than one way, the reads of a window go through them in turn (xs_wait_text reads until
# one matches, from the first way on): some texts are misread in one way or another.
XS_OCR_WAYS=("-level 0%,85% -trim +repage -resize 400%")

# xs_ocr IMAGE [CROP]: the text in an image (or in the CROP geometry of it, WxH+X+Y).
xs_ocr() {
    local prepared=${1%.png}.ocr.png cut=() way
    [ -z "${2:-}" ] || cut=(-crop "$2" +repage)
    way=${XS_OCR_WAYS[${XS_OCR_ATTEMPT:-0} % ${#XS_OCR_WAYS[@]}]}
    # shellcheck disable=SC2086  # the way is a list of options
    convert "$1" "${cut[@]}" -colorspace Gray $way -bordercolor white -border 30 "$prepared" 2>/dev/null
    tesseract "$prepared" - -l eng --psm 6 2>/dev/null
}

# xs_normalise: a text as OCR and the program can both be compared by. Blanks go
# (tesseract drops those around "="), case goes, look-alikes become one character
# (tesseract reads the digit 1 as l, I or |; Cyrillic letters look like Latin ones).
xs_normalise() {
    LC_ALL=C.UTF-8 sed 'y/аеорсхуАВЕКМНОРСТХ/aeopcxyABEKMHOPCTX/' | tr -d '[:space:]' | tr 'Il|' '111' |
        tr 'A-Z' 'a-z' | tr '0' 'o'
}

# xs_text_has TEXT EXPECTED: true when the normalised TEXT contains the normalised EXPECTED.
xs_text_has() {
    local text expected
    text=$(printf '%s' "$1" | xs_normalise)
    expected=$(printf '%s' "$2" | xs_normalise)
    [ -n "$expected" ] && [[ $text == *"$expected"* ]]
}

# xs_text_is TEXT EXPECTED: true when both normalise to the same.
xs_text_is() {
    [ "$(printf '%s' "$1" | xs_normalise)" = "$(printf '%s' "$2" | xs_normalise)" ]
}

# xs_text_like TEXT PATTERN: true when the normalised TEXT matches the normalised PATTERN,
# whose * stands for any text.
xs_text_like() {
    local text pattern
    text=$(printf '%s' "$1" | xs_normalise)
    pattern=$(printf '%s' "$2" | xs_normalise)
    # shellcheck disable=SC2053  # the pattern is a pattern
    [[ $text == $pattern ]]
}

# xs_wait_text TITLE NAME CROP is|has|like EXPECTED [TIMEOUT]: reads the one window titled TITLE
# (or the CROP of it) until its text is (contains, matches) EXPECTED: a window can show before it
# is painted, and the window can be a new one with the same title. Sets XS_LAST_ID,
# XS_LAST_SHOT and XS_LAST_TEXT to the last window read, its picture and its text.
xs_wait_text() {
    local title=$1 name=$2 crop=$3 how=$4 expected=$5 timeout=${6:-10} deadline attempt=0
    deadline=$(($(xs_now) + timeout))
    XS_LAST_ID="" XS_LAST_SHOT="" XS_LAST_TEXT=""
    while :; do
        if XS_LAST_ID=$(xs_find_window "$title"); then
            xs_shot "$XS_LAST_ID" "$name"
            XS_LAST_SHOT=$XS_SHOT
            XS_LAST_TEXT=$(XS_OCR_ATTEMPT=$attempt xs_ocr "$XS_LAST_SHOT" "$crop")
            attempt=$((attempt + 1))
            "xs_text_$how" "$XS_LAST_TEXT" "$expected" && return 0
        fi
        [ "$(xs_now)" -lt "$deadline" ] || return 1
        sleep 0.3
    done
}

# The ways of xs_ocr that read the texts of Wine's windows: Wine draws 8 pt texts small
# and smoothed.
XS_WINE_OCR_WAYS=("-trim +repage -resize 400%" "-trim +repage -resize 300%" "-trim +repage -level 0%,85% -resize 600%")
