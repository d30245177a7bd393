# Resizing the real window lays the controls out again: measured on screen,
# the browser list keeps 35 % of the inner width and grows by 35 of every
# 100 pixels, the picture list takes the rest.
source "$(dirname "$0")/lib.sh"
# An empty folder: the browser lists the drives alone, above the row measured.
mkdir -p "$WORK/empty"
printf '[Path]\r\nStartupPath=%s\r\n[MainWindow]\r\nLeftCoordinate=0\r\nTopCoordinate=0\r\nWidth=900\r\nHeight=600\r\n' \
    "C:${WORK//\//\\}\\empty" >"$WORK/moravel.ini"
start_program
win="$(wait_window Moravel)" || fail "main window did not appear"

# Prints the widths of the white runs (list interiors) along one pixel row.
white_runs() {
    import -window "$win" "$WORK/shot.png" 2>/dev/null || fail "no screenshot"
    convert-im6.q16 "$WORK/shot.png" -crop "x1+0+$1" +repage txt:- |
        awk -F'[ ,:]+' 'NR > 1 { white = ($0 ~ /#FFFFFF/); x = $1
                 if (white && start < 0) start = x
                 if (!white && start >= 0) { if (x - start > 20) printf "%d ", x - start; start = -1 } }
             BEGIN { start = -1 }'
}

sizes() {
    xdotool windowsize --sync "$win" "$1" "$2" 2>/dev/null || xdotool windowsize "$win" "$1" "$2"
    want_width="$1"
    WAIT_TENTHS=50 wait_until eval 'client_geometry "$win"; [ "$WIDTH" = "$want_width" ]'
    sleep 0.3   # the new layout's repaint
    read -r B P _ <<<"$(white_runs 150)"
}

sizes 1000 650
[ "$WIDTH" = 1000 ] || fail "window is $WIDTH wide"
# Inner width less margins and gap; the list's interior is its width less a 2-pixel frame.
expect=$(( (1000 - 10 - 5) * 35 / 100 - 2 ))
[ $((B - expect)) -ge -2 ] && [ $((B - expect)) -le 2 ] || fail "browser list interior $B, expected about $expect"
b1=$B p1=$P
sizes 1100 650
grown=$((B - b1))
[ $grown -ge 34 ] && [ $grown -le 36 ] || fail "browser list grew by $grown of 100"
[ $((P - p1 + grown)) -eq 100 ] || fail "picture list grew by $((P - p1)), browser by $grown"

frame_geometry "$win"
whole=$WIDTH
press "$win" Escape
wait_exit || fail "Escape did not close the window"
grep -q "Width=$whole" "$WORK/moravel.ini" || fail "the new width was not saved: $(cat "$WORK/moravel.ini")"
echo PASS
