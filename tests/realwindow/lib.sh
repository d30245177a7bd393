# Helpers for the real-window tests. Each test runs the program in a folder
# of its own and fails with a message on the first unmet expectation.
# With MORAVEL_WM=openbox the test first starts openbox on the display and
# waits until it manages windows, so that the windows get real frames.
set -u
PROGRAM="$1"
WORK="$(mktemp -d)"
PID=""
WM_PID=""
cleanup() {
    [ -n "$PID" ] && kill "$PID" 2>/dev/null
    [ -n "$WM_PID" ] && kill "$WM_PID" 2>/dev/null && wait "$WM_PID" 2>/dev/null
    rm -rf "$WORK"
}
trap cleanup EXIT
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0}"
# Deleted pictures go to the trash of the test's own folder, never the
# machine's.
export XDG_DATA_HOME="$WORK/data"

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# Runs a command every tenth of a second until it succeeds; fails after
# $WAIT_TENTHS tries (default 100, ten seconds).
wait_until() {
    local tries="${WAIT_TENTHS:-100}"
    for _ in $(seq 1 "$tries"); do
        "$@" && return 0
        sleep 0.1
    done
    return 1
}

# The display answers before anything starts on it (a display that has just
# lost its last client may be resetting).
WAIT_TENTHS=100 wait_until eval 'xprop -root >/dev/null 2>&1' || fail "the display $DISPLAY does not answer"

# A window manager on the display, when the test is registered with one.
# The root's mark names the manager's check window; a manager that has left
# (the display is kept between tests) leaves the mark naming a gone window.
wm_running() {
    local id
    id="$(xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | sed -n 's/.*window id # //p')"
    [ -n "$id" ] && xwininfo -id "$id" >/dev/null 2>&1
}
if [ "${MORAVEL_WM:-}" = openbox ]; then
    wm_running && fail "another window manager is running"
    for _ in 1 2 3; do
        openbox --sm-disable >"$WORK/openbox.log" 2>&1 &
        WM_PID=$!
        WAIT_TENTHS=50 wait_until wm_running && break
        kill "$WM_PID" 2>/dev/null
        wait "$WM_PID" 2>/dev/null
        WM_PID=""
        sleep 0.5
    done
    [ -n "$WM_PID" ] || fail "openbox did not start: $(cat "$WORK/openbox.log")"
fi

start_program() {
    ( cd "$WORK" && exec "$PROGRAM" ) &
    PID=$!
}

# Waits for a visible window whose title is exactly $1; prints its id.
wait_window() {
    local title="$1" id=""
    for _ in $(seq 1 100); do
        id="$(xdotool search --onlyvisible --name "^${title}\$" 2>/dev/null | tail -1)"
        if [ -n "$id" ] && window_viewable "$id"; then
            echo "$id"
            return 0
        fi
        kill -0 "$PID" 2>/dev/null || return 1
        sleep 0.1
    done
    return 1
}

window_viewable() { xwininfo -id "$1" 2>/dev/null | grep -q 'Map State: IsViewable'; }

# Waits until no visible window has the title $1.
wait_window_gone() {
    local title="$1"
    wait_until eval "! xdotool search --onlyvisible --name '^${title}\$' >/dev/null 2>&1"
}

# Waits until file $1 contains the text $2.
wait_file_contains() {
    local file="$1" text="$2"
    wait_until eval 'grep -qF -- "$text" "$file" 2>/dev/null'
}

# Sets X, Y, WIDTH, HEIGHT to the window's client rectangle (inside any
# frame) on the screen.
client_geometry() {
    local info
    info="$(xwininfo -id "$1" 2>/dev/null)"
    X="$(sed -n 's/.*Absolute upper-left X: *//p' <<<"$info")"
    Y="$(sed -n 's/.*Absolute upper-left Y: *//p' <<<"$info")"
    WIDTH="$(sed -n 's/^ *Width: *//p' <<<"$info")"
    HEIGHT="$(sed -n 's/^ *Height: *//p' <<<"$info")"
}

# Sets X, Y, WIDTH, HEIGHT to the whole window's rectangle, frame included
# (the frame's extents as the window manager announces them).
frame_geometry() {
    client_geometry "$1"
    local ext l=0 r=0 t=0 b=0
    ext="$(xprop -id "$1" _NET_FRAME_EXTENTS 2>/dev/null | sed -n 's/.*= *//p')"
    if [ -n "$ext" ]; then
        IFS=', ' read -r l r t b <<<"$ext"
    fi
    X=$((X - l)); Y=$((Y - t)); WIDTH=$((WIDTH + l + r)); HEIGHT=$((HEIGHT + t + b))
}

# Prints "first last" for each run of screen columns (axis x) or rows (axis
# y) of the rectangle $2,$3 $4 x $5 that hold dark pixels (text, lines),
# first to last; runs less than $6 pixels apart (default 1) count as one, so
# that with a gap of a few pixels the letters of a word make one run.
ink_runs() {
    local axis="$1" x="$2" y="$3" w="$4" h="$5" gap="${6:-1}" scale
    [ "$axis" = x ] && scale="${w}x1!" || scale="1x${h}!"
    # Dark pixels become white, the rest black; shrinking the rectangle to one
    # row (or column) averages it, so a position with any dark pixel is not 0.
    import -window root -crop "${w}x${h}+${x}+${y}" +repage png:- 2>/dev/null |
        convert-im6.q16 png:- -colorspace gray -threshold 50% -negate -scale "$scale" -depth 16 txt:- 2>/dev/null |
        awk -v axis="$axis" -v gap="$gap" '
            /^[0-9]/ {
                split($1, at, "[,:]"); pos = axis == "x" ? at[1] : at[2]
                if ($0 ~ /#000000000000|gray\(0\)/) next
                if (first != "" && pos - last > gap) { print first, last; first = "" }
                if (first == "") first = pos
                last = pos
            }
            END { if (first != "") print first, last }'
}

# Finds the titles of the main window $1's menu bar on the screen: the
# rows of their text (TITLE_TOP to TITLE_BOTTOM) and each title's columns
# (TITLE_LEFT[n] to TITLE_RIGHT[n], n from 1 for File). The titles' text is
# the first run of dark rows at the top of the window; titles stand at least
# eight pixels apart. Fails when there is no such text.
menu_titles() {
    local X Y WIDTH HEIGHT rows n=0 first last
    client_geometry "$1"
    rows="$(ink_runs y "$X" "$Y" "$WIDTH" $((HEIGHT / 8)) | head -1)"
    [ -n "$rows" ] || return 1
    read -r TITLE_TOP TITLE_BOTTOM <<<"$rows"
    TITLE_TOP=$((Y + TITLE_TOP)); TITLE_BOTTOM=$((Y + TITLE_BOTTOM))
    TITLE_LEFT=(); TITLE_RIGHT=()
    while read -r first last; do
        n=$((n + 1))
        TITLE_LEFT[n]=$((X + first)); TITLE_RIGHT[n]=$((X + last))
    done < <(ink_runs x "$X" "$TITLE_TOP" "$WIDTH" $((TITLE_BOTTOM - TITLE_TOP + 1)) 8)
    [ $n -gt 0 ]
}

# Prints the id of a visible window of the program other than the main
# window $1 (an open menu popup, a dialog); fails when there is none.
other_window() {
    local id
    for id in $(xdotool search --onlyvisible --class moravel 2>/dev/null); do
        [ "$id" != "$1" ] && window_viewable "$id" && { echo "$id"; return 0; }
    done
    return 1
}

# Clicks the middle of a dialog control that its template puts at $4,$5,
# $6 x $7 dialog units, in window $1 whose template is $2 x $3 units: the
# window's client rectangle is the template scaled, whatever the size of a
# dialog unit.
click_dialog_control() {
    local X Y WIDTH HEIGHT
    client_geometry "$1"
    xdotool mousemove $((X + ($4 * 2 + $6) * WIDTH / ($2 * 2))) $((Y + ($5 * 2 + $7) * HEIGHT / ($3 * 2))) click 1
}

# True when the screen rectangle $1,$2 $3 x $4 holds a black or nearly black
# pixel: the label of an enabled button, which is grey while it is disabled.
has_black() {
    [ "$(import -window root -crop "${3}x${4}+${1}+${2}" +repage png:- 2>/dev/null |
        convert-im6.q16 png:- -colorspace gray -format '%[fx:minima.r < 0.2]' info: 2>/dev/null)" = 1 ]
}

# Saves a picture of the window as the screen shows it, frame included.
shot_window() {
    local X Y WIDTH HEIGHT
    frame_geometry "$1"
    import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$2" 2>/dev/null
}

# Waits until the window's whole rectangle stays the same for half a second
# (the window manager has framed and placed it).
wait_settled() {
    local win="$1" last="" now="" same=0
    for _ in $(seq 1 100); do
        frame_geometry "$win"
        now="$X,$Y,$WIDTH,$HEIGHT"
        if [ "$now" = "$last" ]; then
            same=$((same + 1))
            [ $same -ge 5 ] && return 0
        else
            same=0
        fi
        last="$now"
        sleep 0.1
    done
    return 1
}

# Waits for the program to end and sets EXIT_STATUS (not in a subshell:
# only this shell can wait for its child).
EXIT_STATUS=""
wait_exit() {
    for _ in $(seq 1 100); do
        if ! kill -0 "$PID" 2>/dev/null; then
            wait "$PID"
            EXIT_STATUS=$?
            PID=""
            return 0
        fi
        sleep 0.1
    done
    return 1
}

has_focus() { [ "$(xdotool getwindowfocus 2>/dev/null)" = "$1" ]; }
focus_window() {
    xdotool windowactivate --sync "$1" 2>/dev/null || xdotool windowfocus --sync "$1" 2>/dev/null
    WAIT_TENTHS=20 wait_until has_focus "$1" || xdotool windowfocus --sync "$1" 2>/dev/null
    return 0
}

# Presses Enter in the progress window until it closes: Enter does nothing
# while the job runs and closes the window once the job has enabled OK.
close_progress_with_enter() {
    for _ in $(seq 1 50); do
        press "$1" Return
        sleep 0.2
        xdotool search --onlyvisible --name '^Resampling\.\.\.$' >/dev/null 2>&1 || return 0
    done
    return 1
}

press() {
    local win="$1" key="$2"
    focus_window "$win"
    xdotool key --clearmodifiers "$key"
}

# Fails unless the window has a modal frame: a fixed size (least and
# greatest size the same), Motif hints that offer neither minimising nor
# maximising, and, when $2 is given, kept above that owner window. Under a
# window manager a request to maximise it must leave it as it is.
assert_fixed_frame() {
    local win="$1" owner="${2:-}" hints min max mwm flags funcs decor
    hints="$(xprop -id "$win" WM_NORMAL_HINTS 2>/dev/null)"
    min="$(sed -n 's/.*minimum size: *//p' <<<"$hints")"
    max="$(sed -n 's/.*maximum size: *//p' <<<"$hints")"
    [ -n "$min" ] && [ "$min" = "$max" ] || fail "window $win is resizable: $hints"
    # Flags 1 and 2: functions and decorations given; function bits 8 and 16
    # and decoration bits 32 and 64 are minimise and maximise.
    mwm="$(xprop -id "$win" _MOTIF_WM_HINTS 2>/dev/null | sed -n 's/.*= *//p')"
    IFS=', ' read -r flags funcs decor _ <<<"$mwm"
    [ -n "$decor" ] && (( (flags & 3) == 3 && (funcs & 0x18) == 0 && (decor & 0x60) == 0 )) ||
        fail "window $win offers minimise or maximise: _MOTIF_WM_HINTS = $mwm"
    if [ -n "$owner" ]; then
        xprop -id "$win" WM_TRANSIENT_FOR 2>/dev/null | grep -qi "window id # $(printf '0x%x' "$owner")" ||
            fail "window $win is not kept above $owner: $(xprop -id "$win" WM_TRANSIENT_FOR)"
    fi
    if wm_running; then
        local before X Y WIDTH HEIGHT
        wait_settled "$win" || fail "window $win did not settle"
        frame_geometry "$win"
        before="$X,$Y,$WIDTH,$HEIGHT"
        wmctrl -i -r "$win" -b add,maximized_vert,maximized_horz
        sleep 0.5
        frame_geometry "$win"
        [ "$X,$Y,$WIDTH,$HEIGHT" = "$before" ] || fail "window $win was maximised: $before became $X,$Y,$WIDTH,$HEIGHT"
        ! xprop -id "$win" _NET_WM_STATE | grep -q MAXIMIZED || fail "window $win is marked maximised"
    fi
}

# Tools, Resample in main window $1, then Enter takes what the size dialog
# offers; prints the progress window's id, or says what went wrong.
start_resample_job() {
    press "$1" alt+t
    sleep 0.3
    xdotool key --clearmodifiers Return
    local size
    size="$(wait_window Resample)" || { echo "the size dialog did not appear (was the picture list filled?)" >&2; return 1; }
    wait_settled "$size" || { echo "the size dialog never settled" >&2; return 1; }
    press "$size" Return
    wait_window_gone Resample || { echo "Enter did not close the size dialog" >&2; return 1; }
    wait_window 'Resampling\.\.\.' || { echo "the progress window did not appear" >&2; return 1; }
}
