# A high-density screen (QT_SCALE_FACTOR=2): the preview fits pictures in
# the screen's own pixels. A 120 x 80 picture of one-pixel black and white
# squares is shown pixel for pixel (not enlarged to 240 x 160 and blurred):
# exactly its 4800 black pixels are on the screen, none of them grey.
source "$(dirname "$0")/lib.sh"
IM_CONVERT=convert-im6.q16
IM_IMPORT=import-im6.q16
export QT_SCALE_FACTOR=2

pics="$WORK/pics"
mkdir -p "$pics"
"$IM_CONVERT" -size 120x80 pattern:gray50 -depth 8 "PNG24:$pics/checks.png" || fail "no checks.png"
DIR="C:${pics//\//\\}"
# 600 x 480 at scale 2 is 1200 x 960 of the 1280 x 1024 screen.
printf '[Path]\r\nStartupPath=%s\r\n\r\n[MainWindow]\r\nLeftCoordinate=10\r\nTopCoordinate=10\r\nWidth=600\r\nHeight=480\r\nInitialState=0\r\n' \
    "$DIR" >"$WORK/moravel.ini"

start_program
win="$(wait_window Moravel)" || fail "main window did not appear"
wait_settled "$win" || fail "the main window never settled"
client_geometry "$win"
WX=$X WY=$Y WW=$WIDTH WH=$HEIGHT
[ "$WW" -ge 1100 ] || fail "the window is $WW pixels wide: not scaled"

# Black pixels inside the preview frame (the lower right of the window,
# above the status bar).
count_black() {
    "$IM_IMPORT" -window root "$WORK/shot.png" 2>/dev/null
    "$IM_CONVERT" "$WORK/shot.png" -crop "$((WW * 53 / 100))x$((WH * 43 / 100))+$((WX + WW * 45 / 100))+$((WY + WH * 45 / 100))" +repage \
        -fill white +opaque black -fill black -opaque black -negate -format '%[fx:round(mean*w*h)]' info:
}
before="$(count_black)"
# Rows: "..", checks.png. A click in the list, then Down onto the picture.
xdotool mousemove $((WX + 60)) $((WY + 128)) click 1
sleep 0.3
xdotool key --clearmodifiers Home Down
n=0
for _ in $(seq 1 50); do
    n=$(($(count_black) - before))
    [ "$n" -ge 4800 ] && break
    sleep 0.1
done
[ "$n" = 4800 ] || fail "$n black pixels on the screen for the picture's 4800"
echo PASS
