# With a valid file the window opens at the stored whole-window rectangle
# (frame included under a window manager); Escape closes it and rewrites
# the file with exactly the rectangle, state and folder that were read.
# Under a window manager this is repeated twenty times in a row, since the
# frame arrives at a moment of the window manager's choosing.
source "$(dirname "$0")/lib.sh"
ini="$(printf '[Path]\r\nStartupPath=C:\\tmp\r\n\r\n[MainWindow]\r\nLeftCoordinate=120\r\nTopCoordinate=90\r\nWidth=820\r\nHeight=560\r\nInitialState=0\r\n')"
runs=1
[ -n "${MORAVEL_WM:-}" ] && runs=20
for run in $(seq 1 $runs); do
    printf '%s' "$ini" >"$WORK/moravel.ini"
    start_program
    win="$(wait_window Moravel)" || fail "run $run: main window did not appear"
    wait_settled "$win" || fail "run $run: the window kept moving"
    # The frame's size is known only once the window manager has framed the
    # window; the rectangle is put right then.
    at_stored() { frame_geometry "$win"; [ "$X,$Y,$WIDTH,$HEIGHT" = "120,90,820,560" ]; }
    wait_until at_stored
    frame_geometry "$win"
    [ "$X,$Y,$WIDTH,$HEIGHT" = "120,90,820,560" ] || fail "run $run: window at $X,$Y size ${WIDTH}x$HEIGHT"
    if [ "$run" = 1 ]; then
        press "$win" Return
        sleep 0.3
        kill -0 "$PID" 2>/dev/null || fail "Enter closed the window"
    fi
    press "$win" Escape
    wait_exit || fail "run $run: Escape did not close the window"
    [ "$EXIT_STATUS" = "0" ] || fail "run $run: exit status $EXIT_STATUS"
    actual="$(cat "$WORK/moravel.ini")"
    [ "$actual" = "$ini" ] || fail "run $run: settings after close: $(cat -A "$WORK/moravel.ini")"
done
echo PASS
