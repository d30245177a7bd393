# Tools, Resample as a user does it: pick two pictures in the left list,
# Add, Tools, Resample, type 50, OK, wait for the job, press the progress
# window's OK; the two half-size copies are there and the size is kept in
# moravel.ini. Clicks go to positions taken from the templates (dialog units
# of 6/4 and 13/8 pixels), as without a window manager there are no frames.
source "$(dirname "$0")/lib.sh"
SRC="$(cd "$(dirname "$0")/../.." && pwd)"

mkdir -p "$WORK/pics"
convert-im6.q16 -size 320x240 gradient:red-blue "$WORK/pics/a.png" || fail "no fixture"
convert-im6.q16 -size 200x100 gradient:green-white -quality 90 "$WORK/pics/b.jpg" || fail "no fixture"
DIR="C:$(echo "$WORK/pics" | tr / '\\')"
printf '[Path]\r\nStartupPath=%s\r\n\r\n[MainWindow]\r\nLeftCoordinate=20\r\nTopCoordinate=20\r\nWidth=820\r\nHeight=560\r\nInitialState=0\r\n\r\n[ResampleControls]\r\nCheckBoxSpecialDir=0\r\nEditPrefix=small_\r\nCheckBoxUsePrefix=1\r\nEditSpecialDir=\r\nPromptWhenOverwriting=0\r\n' \
    "$DIR" >"$WORK/moravel.ini"

# Waits until no visible window is titled $1.
wait_gone() {
    for _ in $(seq 1 100); do
        xdotool search --onlyvisible --name "^$1\$" >/dev/null 2>&1 || return 0
        sleep 0.1
    done
    return 1
}

start_program
win="$(wait_window Moravel)" || fail "main window did not appear"
sleep 0.5
wait_settled "$win" || fail "window win never settled"; client_geometry "$win"
MX=$X MY=$Y

# The left list: rows "..", a.png, b.png. A click into its first row, then
# the keyboard picks the two pictures; Tab twice reaches Add.
xdotool mousemove $((MX + 30)) $((MY + 64)) click 1
sleep 0.3
xdotool key --clearmodifiers Home Down shift+Down
sleep 0.3
xdotool key --clearmodifiers Tab Tab space
sleep 0.5

# Tools, then its first entry, "Resample".
xdotool mousemove $((MX + 55)) $((MY + 8)) click 1
sleep 0.5
xdotool mousemove $((MX + 90)) $((MY + 32)) click 1
size="$(wait_window Resample)" || fail "the size dialog did not appear (was the picture list filled?)"
sleep 0.5
wait_settled "$size" || fail "window size never settled"; client_geometry "$size"
# The percentage box at 50,64 units, 40 x 13; "Ratio:" is chosen already.
xdotool mousemove $((X + 105)) $((Y + 114)) click 1
xdotool key --clearmodifiers ctrl+a
xdotool type --delay 20 "50"
[ -n "${SHOT_DIR:-}" ] && shot_window "$size" "$SHOT_DIR/resample.png"
# OK at 93,95 units, 50 x 14.
xdotool mousemove $((X + 177)) $((Y + 165)) click 1
wait_gone Resample || fail "OK did not close the size dialog"

prog="$(wait_window 'Resampling\.\.\.')" || fail "the progress window did not appear"
wait_settled "$prog" || fail "window prog never settled"; client_geometry "$prog"
[ -n "${SHOT_DIR:-}" ] && shot_window "$prog" "$SHOT_DIR/progress-running.png"
for _ in $(seq 1 100); do
    [ -f "$WORK/pics/small_a.png" ] && [ -f "$WORK/pics/small_b.jpg" ] && break
    sleep 0.1
done
sleep 0.5
[ -n "${SHOT_DIR:-}" ] && shot_window "$prog" "$SHOT_DIR/progress-finished.png"
# OK at 67,24 units, 50 x 14; it does nothing until the job has enabled it.
closed=""
for _ in $(seq 1 50); do
    xdotool mousemove $((X + 137)) $((Y + 50)) click 1
    sleep 0.2
    if ! xdotool search --onlyvisible --name '^Resampling\.\.\.$' >/dev/null 2>&1; then
        closed=yes
        break
    fi
done
[ -n "$closed" ] || fail "the progress window's OK did not close it"

[ "$(identify-im6.q16 -format '%wx%h' "$WORK/pics/small_a.png")" = 160x120 ] || fail "small_a.png has the wrong size"
[ "$(identify-im6.q16 -format '%wx%h' "$WORK/pics/small_b.jpg")" = 100x50 ] || fail "small_b.jpg has the wrong size"
[ "$(identify-im6.q16 -format '%wx%h' "$WORK/pics/a.png")" = 320x240 ] || fail "the source changed"

press "$win" Escape
wait_exit || fail "Escape did not close the main window"
case "$(cat "$WORK/moravel.ini")" in
    *"PercentOfOriginal=50.000000"*) ;;
    *) fail "the size is not in the settings: $(cat -A "$WORK/moravel.ini")" ;;
esac
echo PASS
