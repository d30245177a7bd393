# The Copies page as a user sets it: Tools, Options, Ctrl+Tab to the Copies
# page, JPEG at quality 85, the original's date kept and the location
# removed, all by the keyboard; OK. Then a job of a phone's HEIC (with a
# location in its EXIF) and a PNG with transparency: both copies are JPEGs
# under the new extension, at quality 85, with their sources' dates; the
# photo keeps its camera but not its location, and the PNG's transparent
# half is white. The copies are read by exiftool and ImageMagick.
source "$(dirname "$0")/lib.sh"

mkdir -p "$WORK/pics"
convert-im6.q16 -size 160x120 gradient:orange-purple "$WORK/photo.jpg" || fail "no fixture"
exiftool -q -overwrite_original -Make=TestCam -Model=One -GPSLatitude=48.8584 -GPSLatitudeRef=N \
    -GPSLongitude=2.2945 -GPSLongitudeRef=E "$WORK/photo.jpg" || fail "exiftool could not tag the fixture"
heif-enc -q 80 "$WORK/photo.jpg" -o "$WORK/pics/photo.heic" >/dev/null 2>&1 || fail "no HEIC fixture"
[ -n "$(exiftool -s3 -GPSLatitude "$WORK/pics/photo.heic")" ] || fail "the HEIC fixture has no location"
convert-im6.q16 -size 120x80 xc:none -fill red -draw 'rectangle 60,0 119,79' "$WORK/pics/logo.png" || fail "no fixture"
touch -d '2001-02-03 04:05:06' "$WORK/pics/photo.heic"
touch -d '2002-03-04 05:06:07' "$WORK/pics/logo.png"
DIR="C:$(echo "$WORK/pics" | tr / '\\')"
printf '[Path]\r\nStartupPath=%s\r\n\r\n[MainWindow]\r\nLeftCoordinate=20\r\nTopCoordinate=20\r\nWidth=820\r\nHeight=560\r\nInitialState=0\r\n\r\n[ResampleControls]\r\nCheckBoxSpecialDir=0\r\nEditPrefix=small_\r\nCheckBoxUsePrefix=1\r\nEditSpecialDir=\r\nPromptWhenOverwriting=0\r\n\r\n[Resample]\r\nHeightPixel=0\r\nWidthPixel=0\r\nPercentOfOriginal=50.000000\r\nResampleSizeType=1\r\n' \
    "$DIR" >"$WORK/moravel.ini"

start_program
win="$(wait_window Moravel)" || fail "main window did not appear"
wait_settled "$win" || fail "main window did not settle"

# Tools, Options; Ctrl+Tab shows the Copies page, its list of formats first.
press "$win" alt+t
xdotool key --clearmodifiers o
opt="$(wait_window Options)" || fail "Options dialog did not appear"
wait_settled "$opt" || fail "Options dialog did not settle"
press "$opt" ctrl+Tab
# The list: the original's format, then the kit's writers BMP, GIF, JPEG.
xdotool key --clearmodifiers Home Down Down Down
# Quality, never larger (left as it is), the original's date, the metadata.
xdotool key --clearmodifiers Tab ctrl+a
xdotool type --delay 20 "85"
xdotool key --clearmodifiers Tab Tab space Tab Down space
if [ -n "${SHOT_DIR:-}" ]; then
    sleep 0.3   # the last key's repaint; the picture is not checked
    shot_window "$opt" "$SHOT_DIR/options-copies${MORAVEL_WM:+-$MORAVEL_WM}.png"
fi
xdotool key --clearmodifiers Return
wait_window_gone Options || fail "Enter did not close the Options dialog"
expected="$(printf '[Copies]\r\nSaveAs=jpg\r\nQuality=85\r\nNeverEnlarge=0\r\nKeepDate=1\r\nMetadata=1\r\n')"
case "$(cat "$WORK/moravel.ini")" in
    *"$expected"*) ;;
    *) fail "settings after OK: $(cat -A "$WORK/moravel.ini")" ;;
esac

# Both pictures into the picture list (rows "..", logo.png, photo.heic), then
# Tools, Resample at the stored 50 %.
client_geometry "$win"
xdotool mousemove $((X + WIDTH * 35 / 200)) $((Y + HEIGHT / 2)) click 1
xdotool key --clearmodifiers Home Down shift+Down Tab Tab space
prog="$(start_resample_job "$win")" || fail "the job did not start"
copies() { [ -f "$WORK/pics/small_photo.jpg" ] && [ -f "$WORK/pics/small_logo.jpg" ]; }
wait_until copies || fail "the job did not write both copies: $(ls "$WORK/pics")"
close_progress_with_enter "$prog" || fail "the progress window did not close"

photo="$WORK/pics/small_photo.jpg" logo="$WORK/pics/small_logo.jpg"
[ "$(identify-im6.q16 -format '%m %wx%h %Q' "$photo")" = "JPEG 80x60 85" ] ||
    fail "the photo's copy: $(identify-im6.q16 -format '%m %wx%h %Q' "$photo")"
[ "$(identify-im6.q16 -format '%m %wx%h %Q' "$logo")" = "JPEG 60x40 85" ] ||
    fail "the logo's copy: $(identify-im6.q16 -format '%m %wx%h %Q' "$logo")"
[ "$(exiftool -s3 -Make "$photo")" = TestCam ] || fail "the camera is gone: $(exiftool -s "$photo")"
[ -z "$(exiftool -s3 -GPS:all "$photo")" ] || fail "the location is still there: $(exiftool -s -GPS:all "$photo")"
[ "$(stat -c %Y "$photo")" = "$(stat -c %Y "$WORK/pics/photo.heic")" ] || fail "the photo's copy has another date"
[ "$(stat -c %Y "$logo")" = "$(stat -c %Y "$WORK/pics/logo.png")" ] || fail "the logo's copy has another date"
# The transparent half is white, the red half red.
white="$(convert-im6.q16 "$logo" -format '%[fx:minima.r > 0.9 ? 1 : 0]' -crop 20x40+5+0 info:)"
[ "$white" = 1 ] || fail "the transparent half is not white"
red="$(convert-im6.q16 "$logo" -crop 20x40+35+0 +repage -format '%[fx:mean.r > 0.8 && mean.g < 0.2 ? 1 : 0]' info:)"
[ "$red" = 1 ] || fail "the opaque half is not red"

press "$win" Escape
wait_exit || fail "Escape did not close the main window"
echo PASS
