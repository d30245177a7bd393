# A new user's first job: started through the launcher with an empty home
# and two photos in ~/Pictures, the user picks both, Add, Tools, Resample,
# and presses Enter in the size dialog and Enter again when the job is done.
# The settings the launcher writes make half-size copies under the prefix
# resized_; the photos themselves keep every byte.
source "$(dirname "$0")/lib.sh"
LAUNCHER="$(dirname "$PROGRAM")/moravel-launcher"
[ -x "$LAUNCHER" ] || fail "no launcher beside the program: $LAUNCHER"

home="$WORK/home"
mkdir -p "$home/Pictures"
convert-im6.q16 -size 640x480 plasma:fractal -quality 92 "$home/Pictures/beach.jpg" || fail "no fixture"
convert-im6.q16 -size 300x200 gradient:red-blue "$home/Pictures/map.png" || fail "no fixture"
cp "$home/Pictures/beach.jpg" "$WORK/beach.jpg"
cp "$home/Pictures/map.png" "$WORK/map.png"

( cd "$WORK" && exec env -u XDG_CONFIG_HOME HOME="$home" MORAVEL_PROGRAM="$PROGRAM" "$LAUNCHER" ) &
PID=$!
win="$(wait_window Moravel)" || fail "main window did not appear from the launcher"
wait_settled "$win" || fail "the main window never settled"
client_geometry "$win"

# The left list: "..", beach.jpg, map.png. A click into it, then the
# keyboard picks the two pictures; Tab twice reaches Add.
xdotool mousemove $((X + 30)) $((Y + 64)) click 1
sleep 0.3
xdotool key --clearmodifiers Home Down shift+Down
sleep 0.3
xdotool key --clearmodifiers Tab Tab space
sleep 0.5

# Tools, Resample from the keyboard; Enter takes what the size dialog offers.
prog="$(start_resample_job "$win")" || fail "the job did not start"
WAIT_TENTHS=300 wait_until test -f "$home/Pictures/resized_map.png" || fail "no copies were written"
close_progress_with_enter "$prog" || fail "Enter did not close the progress window"
xdotool search --onlyvisible --name '^Moravel$' >/dev/null 2>&1 || fail "the main window has gone"

cmp -s "$home/Pictures/beach.jpg" "$WORK/beach.jpg" || fail "beach.jpg was changed"
cmp -s "$home/Pictures/map.png" "$WORK/map.png" || fail "map.png was changed"
[ "$(identify-im6.q16 -format '%wx%h' "$home/Pictures/resized_beach.jpg")" = 320x240 ] || fail "resized_beach.jpg has the wrong size"
[ "$(identify-im6.q16 -format '%wx%h' "$home/Pictures/resized_map.png")" = 150x100 ] || fail "resized_map.png has the wrong size"

press "$win" Escape
wait_exit || fail "Escape did not close the main window"
echo PASS
