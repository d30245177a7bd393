# A phone picture taken on its side: a JPEG stored 64 x 48, red above blue,
# whose EXIF orientation (6) asks for a quarter turn clockwise. The preview
# shows it as taken: 48 x 64 on the screen, blue on the left, red on the
# right. The file stays as it was.
source "$(dirname "$0")/lib.sh"
IM_CONVERT=convert-im6.q16
IM_IMPORT=import-im6.q16

pics="$WORK/pics"
mkdir -p "$pics"
"$IM_CONVERT" -size 64x24 'xc:rgb(220,30,30)' -size 64x24 'xc:rgb(30,30,220)' -append -quality 95 \
    "$WORK/plain.jpg" || fail "no plain.jpg"
# An EXIF block as a phone writes it, just after the start marker: APP1,
# its length, "Exif\0\0" and little-endian TIFF data whose one entry is the
# orientation, 6.
{
    printf '\xff\xd8\xff\xe1\x00\x22Exif\x00\x00'
    printf 'II\x2a\x00\x08\x00\x00\x00\x01\x00\x12\x01\x03\x00\x01\x00\x00\x00\x06\x00\x00\x00\x00\x00\x00\x00'
    tail -c +3 "$WORK/plain.jpg"
} >"$pics/phone.jpg"
[ "$(identify-im6.q16 -format '%[EXIF:Orientation]' "$pics/phone.jpg")" = 6 ] || fail "phone.jpg has no orientation 6"
before="$(md5sum <"$pics/phone.jpg")"
DIR="C:${pics//\//\\}"
printf '[Path]\r\nStartupPath=%s\r\n\r\n[MainWindow]\r\nLeftCoordinate=20\r\nTopCoordinate=20\r\nWidth=820\r\nHeight=560\r\nInitialState=0\r\n' \
    "$DIR" >"$WORK/moravel.ini"

start_program
win="$(wait_window Moravel)" || fail "main window did not appear"
wait_settled "$win" || fail "the main window never settled"
client_geometry "$win"
WX=$X WY=$Y WW=$WIDTH WH=$HEIGHT

# The box around the pixels near a colour in the window: "W H X Y".
box_of() { # colour
    "$IM_IMPORT" -window root "$WORK/shot.png" 2>/dev/null
    "$IM_CONVERT" "$WORK/shot.png" -crop "${WW}x${WH}+${WX}+${WY}" +repage -fuzz 12% \
        -fill black +opaque "$1" -fill white -opaque "$1" -trim -format '%w %h %X %Y' info: 2>/dev/null | tr -d '+'
}

# Rows: "..", phone.jpg. Down onto the picture previews it.
xdotool mousemove $((WX + 30)) $((WY + 64)) click 1
sleep 0.3
xdotool key --clearmodifiers Home Down
red="" blue=""
for _ in $(seq 1 50); do
    red="$(box_of 'rgb(220,30,30)')" blue="$(box_of 'rgb(30,30,220)')"
    [ "${red%% *}" = 24 ] && [ "${blue%% *}" = 24 ] && break
    sleep 0.1
done
read -r rw rh rx ry <<<"$red"
read -r bw bh bx by <<<"$blue"
[ "$rw $rh" = "24 64" ] && [ "$bw $bh" = "24 64" ] || fail "not shown turned: red box '$red', blue box '$blue'"
[ "$bx" -lt "$rx" ] && [ "$by" = "$ry" ] || fail "blue is not left of red: red box '$red', blue box '$blue'"
[ "$(md5sum <"$pics/phone.jpg")" = "$before" ] || fail "the file was changed"
echo PASS
