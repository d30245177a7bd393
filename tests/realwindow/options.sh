# Tools, Options: tick "Use prefix", type a prefix, press OK; the five keys
# reach moravel.ini at once and survive the main window's save at close.
# The clicks go to positions inside the dialog's client rectangle, taken
# from its template (dialog units of 6/4 and 13/8 pixels).
source "$(dirname "$0")/lib.sh"
printf '[Path]\r\nStartupPath=C:\\tmp\r\n\r\n[MainWindow]\r\nLeftCoordinate=20\r\nTopCoordinate=20\r\nWidth=820\r\nHeight=560\r\n' \
    >"$WORK/moravel.ini"
start_program
win="$(wait_window Moravel)" || fail "main window did not appear"
wait_settled "$win" || fail "main window did not settle"
# Tools, Options.
press "$win" alt+t
xdotool key --clearmodifiers o
opt="$(wait_window Options)" || fail "Options dialog did not appear"
wait_settled "$opt" || fail "Options dialog did not settle"
client_geometry "$opt"
# The page starts 4 pixels inside the tab control (6,5 units) below the
# band of tabs; "Use prefix" is at 13,38 units of the page, its edit box at 161,37.
page_x=$((X + 9 + 4))
page_y=$((Y + 8 + 4 + 25))
xdotool mousemove $((page_x + 40)) $((page_y + 69)) click 1
WAIT_TENTHS=30 wait_until eval '[ "$(xdotool getwindowfocus)" = "$opt" ]'
xdotool mousemove $((page_x + 271)) $((page_y + 71)) click 1
xdotool windowfocus --sync "$opt" 2>/dev/null
xdotool type --delay 20 "thumb_"
if [ -n "${SHOT_DIR:-}" ]; then
    sleep 0.3   # the last key's repaint; the picture is not checked
    shot_window "$opt" "$SHOT_DIR/options${MORAVEL_WM:+-$MORAVEL_WM}.png"
fi
# OK at 176,215 units, 50 x 14.
xdotool mousemove $((X + 301)) $((Y + 360)) click 1
wait_window_gone Options || fail "OK did not close the Options dialog"
expected="$(printf '[ResampleControls]\r\nCheckBoxSpecialDir=0\r\nEditPrefix=thumb_\r\nCheckBoxUsePrefix=1\r\nEditSpecialDir=\r\nPromptWhenOverwriting=0\r\n')"
case "$(cat "$WORK/moravel.ini")" in
    *"$expected"*) ;;
    *) fail "settings after OK: $(cat -A "$WORK/moravel.ini")" ;;
esac
press "$win" Escape
wait_exit || fail "Escape did not close the main window"
case "$(cat "$WORK/moravel.ini")" in
    *"$expected"*"[Path]"* | *"[Path]"*"$expected"*) ;;
    *) fail "settings after close: $(cat -A "$WORK/moravel.ini")" ;;
esac
echo PASS
