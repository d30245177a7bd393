# Tools, Options: tick "Use prefix", type a prefix, press OK; the five keys
# reach moravel.ini at once and survive the main window's save at close.
# Without a window manager the clicks go to positions inside the dialogs,
# taken from their templates (dialog units of 6/4 and 13/8 pixels).
source "$(dirname "$0")/lib.sh"
printf '[Path]\r\nStartupPath=C:\\tmp\r\n\r\n[MainWindow]\r\nLeftCoordinate=20\r\nTopCoordinate=20\r\nWidth=820\r\nHeight=560\r\n' \
    >"$WORK/moravel.ini"
start_program
win="$(wait_window Moravel)" || fail "main window did not appear"
sleep 0.5
eval "$(xdotool getwindowgeometry --shell "$win")"
# The Tools menu, then its "Options" entry below the separator.
xdotool mousemove $((X + 55)) $((Y + 8)) click 1
sleep 0.5
xdotool mousemove $((X + 90)) $((Y + 52)) click 1
opt="$(wait_window Options)" || fail "Options dialog did not appear"
sleep 0.5
eval "$(xdotool getwindowgeometry --shell "$opt")"
# The page starts 4 pixels inside the tab control (6,5 units) below the
# band of tabs; "Use prefix" is at 13,38 units of the page, its edit box at 161,37.
page_x=$((X + 9 + 4))
page_y=$((Y + 8 + 4 + 25))
xdotool mousemove $((page_x + 40)) $((page_y + 69)) click 1
sleep 0.3
xdotool mousemove $((page_x + 271)) $((page_y + 71)) click 1
xdotool windowfocus --sync "$opt" 2>/dev/null
xdotool type --delay 20 "thumb_"
sleep 0.3
# OK at 176,189 units, 50 x 14.
xdotool mousemove $((X + 301)) $((Y + 318)) click 1
for _ in $(seq 1 30); do
    xdotool search --onlyvisible --name '^Options$' >/dev/null 2>&1 || break
    sleep 0.1
done
xdotool search --onlyvisible --name '^Options$' >/dev/null 2>&1 && fail "OK did not close the Options dialog"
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
