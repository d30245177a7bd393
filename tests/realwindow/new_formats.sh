# The formats of phones and the web in a real window: a folder of one WebP,
# AVIF, HEIC and JPEG XL picture each, made by the formats' own encoders.
# Each is listed, previewed (its colour on the screen), added, and
# resampled to half its size in its own format, which the format's own
# decoder then reads.
source "$(dirname "$0")/lib.sh"
IM_CONVERT=convert-im6.q16
IM_IMPORT=import-im6.q16

pics="$WORK/pics"
mkdir -p "$pics" "$WORK/src"
# One colour each, far from the window's own greys and from each other.
# Written as true-colour PNGs: heif-enc takes a palette PNG's indices for colours.
source_png() { # name colour
    "$IM_CONVERT" -size 64x48 "xc:$2" "PNG24:$WORK/src/$1.png" || fail "no source for $1"
}
source_png a 'rgb(220,30,30)'
source_png b 'rgb(30,200,30)'
source_png c 'rgb(30,30,220)'
source_png d 'rgb(230,200,20)'
cwebp -quiet "$WORK/src/a.png" -o "$pics/a.webp" || fail "cwebp made no a.webp"
avifenc -s 8 "$WORK/src/b.png" "$pics/b.avif" >/dev/null || fail "avifenc made no b.avif"
heif-enc -q 90 -o "$pics/c.heic" "$WORK/src/c.png" >/dev/null || fail "heif-enc made no c.heic"
cjxl "$WORK/src/d.png" "$pics/d.jxl" >/dev/null 2>&1 || fail "cjxl made no d.jxl"
DIR="C:${pics//\//\\}"
printf '[Path]\r\nStartupPath=%s\r\n\r\n[MainWindow]\r\nLeftCoordinate=20\r\nTopCoordinate=20\r\nWidth=820\r\nHeight=560\r\nInitialState=0\r\n\r\n[Resample]\r\nHeightPixel=0\r\nWidthPixel=0\r\nPercentOfOriginal=50.000000\r\nResampleSizeType=1\r\n\r\n[ResampleControls]\r\nCheckBoxSpecialDir=0\r\nEditPrefix=small_\r\nCheckBoxUsePrefix=1\r\nEditSpecialDir=\r\nPromptWhenOverwriting=0\r\n' \
    "$DIR" >"$WORK/moravel.ini"

start_program
win="$(wait_window Moravel)" || fail "main window did not appear"
wait_settled "$win" || fail "the main window never settled"
client_geometry "$win"
WX=$X WY=$Y WW=$WIDTH WH=$HEIGHT

# Pixels within 8 % of a colour inside the window.
count_near() { # colour
    "$IM_IMPORT" -window root "$WORK/shot.png" 2>/dev/null
    "$IM_CONVERT" "$WORK/shot.png" -crop "${WW}x${WH}+${WX}+${WY}" +repage -fuzz 8% \
        -fill black +opaque "$1" -fill white -opaque "$1" -format '%[fx:round(mean*w*h)]' info:
}
wait_near() { # colour least
    local n=0
    for _ in $(seq 1 50); do
        n="$(count_near "$1")"
        [ "$n" -ge "$2" ] && return 0
        sleep 0.1
    done
    echo "last count of $1: $n" >&2
    return 1
}

# Rows: "..", a.webp, b.avif, c.heic, d.jxl, then the drives. The preview
# shows a 64 x 48 picture at its own size: most of its 3072 pixels.
xdotool mousemove $((WX + 30)) $((WY + 64)) click 1
sleep 0.3
xdotool key --clearmodifiers Home
for colour in 'rgb(220,30,30)' 'rgb(30,200,30)' 'rgb(30,30,220)' 'rgb(230,200,20)'; do
    xdotool key --clearmodifiers Down
    wait_near "$colour" 2800 || fail "the preview did not show $colour"
done

# All four into the picture list, then Tools, Resample, Enter.
xdotool key --clearmodifiers Home Down shift+Down shift+Down shift+Down
sleep 0.3
xdotool key --clearmodifiers Tab Tab space
sleep 0.5
prog="$(start_resample_job "$win")" || fail "the job did not start"
WAIT_TENTHS=300 wait_until eval '[ -f "$pics/small_a.webp" ] && [ -f "$pics/small_b.avif" ] && [ -f "$pics/small_c.heic" ] && [ -f "$pics/small_d.jxl" ]' ||
    fail "not every copy was written: $(ls "$pics")"
close_progress_with_enter "$prog" || fail "Enter did not close the progress window"

# Each copy, read by its format's own decoder, is 32 x 24.
dwebp -quiet "$pics/small_a.webp" -o "$WORK/a.png" || fail "dwebp cannot read the WebP copy"
avifdec "$pics/small_b.avif" "$WORK/b.png" >/dev/null || fail "avifdec cannot read the AVIF copy"
heif-convert "$pics/small_c.heic" "$WORK/c.png" >/dev/null || fail "heif-convert cannot read the HEIC copy"
djxl "$pics/small_d.jxl" "$WORK/d.png" >/dev/null 2>&1 || fail "djxl cannot read the JPEG XL copy"
for f in a b c d; do
    [ "$(identify-im6.q16 -format '%wx%h' "$WORK/$f.png")" = 32x24 ] || fail "copy $f has the wrong size"
done

press "$win" Escape
wait_exit || fail "Escape did not close the main window"
echo PASS
