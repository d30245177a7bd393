# Tools, Resample as a user does it: pick two pictures in the left list,
# Add, Tools, Resample, type 50, OK, wait for the job, press the progress
# window's OK; the two half-size copies are there and the size is kept in
# moravel.ini. Every click is aimed from the window's own geometry: the
# browser list from the main window's layout, the menu title from the menu
# bar's text, the popup entry from the popup, dialog controls from their
# templates scaled to the dialog's size.
source "$(dirname "$0")/lib.sh"

mkdir -p "$WORK/pics"
convert-im6.q16 -size 320x240 gradient:red-blue "$WORK/pics/a.png" || fail "no fixture"
convert-im6.q16 -size 200x100 gradient:green-white -quality 90 "$WORK/pics/b.jpg" || fail "no fixture"
DIR="C:$(echo "$WORK/pics" | tr / '\\')"
printf '[Path]\r\nStartupPath=%s\r\n\r\n[MainWindow]\r\nLeftCoordinate=20\r\nTopCoordinate=20\r\nWidth=820\r\nHeight=560\r\nInitialState=0\r\n\r\n[ResampleControls]\r\nCheckBoxSpecialDir=0\r\nEditPrefix=small_\r\nCheckBoxUsePrefix=1\r\nEditSpecialDir=\r\nPromptWhenOverwriting=0\r\n' \
    "$DIR" >"$WORK/moravel.ini"

start_program
win="$(wait_window Moravel)" || fail "main window did not appear"
wait_settled "$win" || fail "the main window never settled"
client_geometry "$win"

# The left list, rows "..", a.png, b.png, takes the left 35% of the window
# from the menu bar to the status bar: a click into its middle gives it the
# focus, the keyboard picks the two pictures and Tab twice reaches Add. X
# delivers the keys after the click, in order.
xdotool mousemove $((X + WIDTH * 35 / 200)) $((Y + HEIGHT / 2)) click 1
xdotool key --clearmodifiers Home Down shift+Down Tab Tab space

# Tools, the second menu title, opens its popup; "Resample" is the first of
# its two entries, in the popup's upper half.
menu_titles "$win" || fail "could not find the menu bar's titles"
xdotool mousemove $(((TITLE_LEFT[2] + TITLE_RIGHT[2]) / 2)) $(((TITLE_TOP + TITLE_BOTTOM) / 2)) click 1
popup="$(WAIT_TENTHS=50 wait_until other_window "$win")" || fail "Tools did not open its popup"
client_geometry "$popup"
xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 4)) click 1
size="$(wait_window Resample)" || fail "the size dialog did not appear (was the picture list filled?)"
wait_settled "$size" || fail "the size dialog never settled"

# The size dialog's template is 206 x 116 units: the percentage box at
# 50,64 (40 x 13), where "Ratio:" is chosen already, and OK at 93,95 (50 x 14).
click_dialog_control "$size" 206 116 50 64 40 13
xdotool key --clearmodifiers ctrl+a
xdotool type --delay 20 "50"
[ -n "${SHOT_DIR:-}" ] && shot_window "$size" "$SHOT_DIR/resample.png"
click_dialog_control "$size" 206 116 93 95 50 14
wait_window_gone Resample || fail "OK did not close the size dialog"

prog="$(wait_window 'Resampling\.\.\.')" || fail "the progress window did not appear"
wait_settled "$prog" || fail "the progress window never settled"
[ -n "${SHOT_DIR:-}" ] && shot_window "$prog" "$SHOT_DIR/progress-running.png"
copies() { [ -f "$WORK/pics/small_a.png" ] && [ -f "$WORK/pics/small_b.jpg" ]; }
wait_until copies || fail "the job did not write both copies"
# The progress window's template is 186 x 47 units with OK at 67,24
# (50 x 14); its label turns from grey to black once the job has enabled it.
client_geometry "$prog"
ok_enabled() { has_black $((X + 67 * WIDTH / 186)) $((Y + 24 * HEIGHT / 47)) $((50 * WIDTH / 186)) $((14 * HEIGHT / 47)); }
wait_until ok_enabled || fail "the job never enabled OK"
[ -n "${SHOT_DIR:-}" ] && shot_window "$prog" "$SHOT_DIR/progress-finished.png"
click_dialog_control "$prog" 186 47 67 24 50 14
wait_window_gone 'Resampling\.\.\.' || fail "the progress window's OK did not close it"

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
