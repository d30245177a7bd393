# The size dialog's fourth choice on a real display: a landscape and a
# portrait picture, "Fit within width and height" clicked, 100 x 100 typed
# into the two pixel boxes; both copies come out with their long side 100,
# and the choice is kept as size type 4 with both sides.
source "$(dirname "$0")/lib.sh"

mkdir -p "$WORK/pics"
convert-im6.q16 -size 400x300 gradient:red-blue "$WORK/pics/a.png" || fail "no fixture"
convert-im6.q16 -size 300x400 gradient:green-white -quality 90 "$WORK/pics/b.jpg" || fail "no fixture"
DIR="C:$(echo "$WORK/pics" | tr / '\\')"
printf '[Path]\r\nStartupPath=%s\r\n\r\n[MainWindow]\r\nLeftCoordinate=20\r\nTopCoordinate=20\r\nWidth=820\r\nHeight=560\r\nInitialState=0\r\n\r\n[ResampleControls]\r\nCheckBoxSpecialDir=0\r\nEditPrefix=fit_\r\nCheckBoxUsePrefix=1\r\nEditSpecialDir=\r\nPromptWhenOverwriting=0\r\n\r\n[Resample]\r\nHeightPixel=7\r\nWidthPixel=7\r\nPercentOfOriginal=50.000000\r\nResampleSizeType=1\r\n' \
    "$DIR" >"$WORK/moravel.ini"

start_program
win="$(wait_window Moravel)" || fail "main window did not appear"
wait_settled "$win" || fail "the main window never settled"
client_geometry "$win"

# The two pictures from the left list, then Add (as in resample.sh).
xdotool mousemove $((X + WIDTH * 35 / 200)) $((Y + HEIGHT / 2)) click 1
xdotool key --clearmodifiers Home Down shift+Down Tab Tab space

press "$win" alt+t
sleep 0.3
xdotool key --clearmodifiers Return
size="$(wait_window Resample)" || fail "the size dialog did not appear (was the picture list filled?)"
wait_settled "$size" || fail "the size dialog never settled"

# The template is 206 x 116 units. "Fit within width and height" is at
# 14,31: a click on the start of its text, 40 units in. The two boxes are at
# 50,18 and 147,19 (40 x 13), both enabled once the box is chosen.
click_dialog_control "$size" 206 116 14 31 40 10
click_dialog_control "$size" 206 116 50 18 40 13
xdotool key --clearmodifiers ctrl+a
xdotool type --delay 20 "100"
click_dialog_control "$size" 206 116 147 19 40 13
xdotool key --clearmodifiers ctrl+a
xdotool type --delay 20 "100"
[ -n "${SHOT_DIR:-}" ] && shot_window "$size" "$SHOT_DIR/resample-fit.png"
click_dialog_control "$size" 206 116 93 95 50 14
wait_window_gone Resample || fail "OK did not close the size dialog"

prog="$(wait_window 'Resampling\.\.\.')" || fail "the progress window did not appear"
wait_settled "$prog" || fail "the progress window never settled"
copies() { [ -f "$WORK/pics/fit_a.png" ] && [ -f "$WORK/pics/fit_b.jpg" ]; }
wait_until copies || fail "the job did not write both copies"
client_geometry "$prog"
ok_enabled() { has_black $((X + 67 * WIDTH / 186)) $((Y + 24 * HEIGHT / 47)) $((50 * WIDTH / 186)) $((14 * HEIGHT / 47)); }
wait_until ok_enabled || fail "the job never enabled OK"
click_dialog_control "$prog" 186 47 67 24 50 14
wait_window_gone 'Resampling\.\.\.' || fail "the progress window's OK did not close it"

[ "$(identify-im6.q16 -format '%wx%h' "$WORK/pics/fit_a.png")" = 100x75 ] || fail "fit_a.png: $(identify-im6.q16 -format '%wx%h' "$WORK/pics/fit_a.png")"
[ "$(identify-im6.q16 -format '%wx%h' "$WORK/pics/fit_b.jpg")" = 75x100 ] || fail "fit_b.jpg: $(identify-im6.q16 -format '%wx%h' "$WORK/pics/fit_b.jpg")"

press "$win" Escape
wait_exit || fail "Escape did not close the main window"
case "$(cat "$WORK/moravel.ini")" in
    *"HeightPixel=100"*"WidthPixel=100"*"ResampleSizeType=4"*) ;;
    *) fail "the box is not in the settings: $(cat -A "$WORK/moravel.ini")" ;;
esac
echo PASS
