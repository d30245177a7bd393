# With a valid file the window opens at the stored rectangle; Escape closes
# it and rewrites the file with the window's rectangle, state and folder.
source "$(dirname "$0")/lib.sh"
printf '[Path]\r\nStartupPath=C:\\tmp\r\n\r\n[MainWindow]\r\nLeftCoordinate=120\r\nTopCoordinate=90\r\nWidth=820\r\nHeight=560\r\n' \
    >"$WORK/moravel.ini"
start_program
win="$(wait_window Moravel)" || fail "main window did not appear"
sleep 0.5
eval "$(xdotool getwindowgeometry --shell "$win")"
[ "$X,$Y,$WIDTH,$HEIGHT" = "120,90,820,560" ] || fail "window at $X,$Y size ${WIDTH}x$HEIGHT"
press "$win" Return
sleep 0.3
kill -0 "$PID" 2>/dev/null || fail "Enter closed the window"
press "$win" Escape
wait_exit || fail "Escape did not close the window"
[ "$EXIT_STATUS" = "0" ] || fail "exit status $EXIT_STATUS"
expected="$(printf '[Path]\r\nStartupPath=C:\\tmp\r\n\r\n[MainWindow]\r\nLeftCoordinate=120\r\nTopCoordinate=90\r\nWidth=820\r\nHeight=560\r\nInitialState=0\r\n')"
actual="$(cat "$WORK/moravel.ini")"
[ "$actual" = "$expected" ] || fail "settings after close: $(cat -A "$WORK/moravel.ini")"
echo PASS
