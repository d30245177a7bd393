# Drag and drop with the mouse. A second Moravel stands in for a file
# manager: it offers its picture rows as files (text/uri-list) to other
# programs. A row dragged from it onto the picture list of the first is
# added; so is a row dragged within the first from its folder list; a
# folder dragged onto the folder list opens it. A resample then copies
# exactly the two pictures dropped.
source "$(dirname "$0")/lib.sh"
IM_CONVERT=convert-im6.q16

mkdir -p "$WORK/pics" "$WORK/other" "$WORK/target" "$WORK/source"
"$IM_CONVERT" -size 40x30 'xc:rgb(200,40,40)' "PNG24:$WORK/pics/a.png" || fail "no a.png"
"$IM_CONVERT" -size 40x30 'xc:rgb(40,200,40)' "PNG24:$WORK/pics/b.png" || fail "no b.png"
"$IM_CONVERT" -size 60x20 'xc:rgb(40,40,200)' "PNG24:$WORK/other/c.png" || fail "no c.png"
settings() { # folder left
    printf '[Path]\r\nStartupPath=C:%s\r\n\r\n[MainWindow]\r\nLeftCoordinate=%s\r\nTopCoordinate=20\r\nWidth=600\r\nHeight=500\r\nInitialState=0\r\n\r\n[Resample]\r\nHeightPixel=0\r\nWidthPixel=0\r\nPercentOfOriginal=50.000000\r\nResampleSizeType=1\r\n\r\n[ResampleControls]\r\nCheckBoxSpecialDir=0\r\nEditPrefix=small_\r\nCheckBoxUsePrefix=1\r\nEditSpecialDir=\r\nPromptWhenOverwriting=0\r\n' \
        "${1//\//\\}" "$2"
}
settings "$WORK/pics" 20 >"$WORK/target/moravel.ini"
settings "$WORK/other" 660 >"$WORK/source/moravel.ini"

( cd "$WORK/target" && exec "$PROGRAM" ) &
PID=$!
win="$(wait_window Moravel)" || fail "the first window did not appear"
wait_settled "$win" || fail "the first window never settled"
( cd "$WORK/source" && exec "$PROGRAM" ) &
SOURCE_PID=$!
trap 'kill "$SOURCE_PID" 2>/dev/null; cleanup' EXIT
wait_until eval '[ "$(xdotool search --onlyvisible --name "^Moravel\$" 2>/dev/null | wc -l)" = 2 ]' ||
    fail "the second window did not appear"
src="$(xdotool search --onlyvisible --name '^Moravel$' | grep -vx "$win" | tail -1)"
wait_settled "$src" || fail "the second window never settled"

# Rows of a folder list lie 20 pixels apart from y 51 of the client area
# (".." first); the picture list's middle is near (440, 111).
# xdotool's button press and moves make a real drag, with the XDND
# exchange between the two programs.
drag() { # from-x from-y to-x to-y (screen)
    xdotool mousemove "$1" "$2"
    sleep 0.2
    xdotool mousedown 1
    for i in 1 2 3 4 5 6 7 8 9 10; do
        xdotool mousemove $(($1 + ($3 - $1) * i / 10)) $(($2 + ($4 - $2) * i / 10))
        sleep 0.05
    done
    sleep 0.3
    xdotool mouseup 1
    sleep 0.5
}
client_geometry "$win"
TX=$X TY=$Y
client_geometry "$src"
SX=$X SY=$Y

# c.png (the second window's second row) onto the first's picture list.
drag $((SX + 60)) $((SY + 71)) $((TX + 440)) $((TY + 111))
# b.png (the first window's third row) onto its own picture list.
drag $((TX + 60)) $((TY + 91)) $((TX + 440)) $((TY + 131))

prog="$(start_resample_job "$win")" || fail "the job did not start"
WAIT_TENTHS=200 wait_until eval '[ -f "$WORK/other/small_c.png" ] && [ -f "$WORK/pics/small_b.png" ]' ||
    fail "the dropped pictures were not copied: $(ls "$WORK/pics" "$WORK/other")"
close_progress_with_enter "$prog" || fail "Enter did not close the progress window"
[ ! -e "$WORK/pics/small_a.png" ] || fail "a picture that was not dropped was copied"
[ -f "$WORK/other/c.png" ] || fail "the dragged file was moved"

# The folder "other", dragged from the second window's listing of its
# parent onto the first's folder list, opens there: the first window,
# closed, stores it.
xdotool mousemove $((SX + 60)) $((SY + 51)) click --repeat 2 1   # ".." opens $WORK
sleep 0.5
# $WORK lists "..", other, pics, source, target: "other" is the second row.
drag $((SX + 60)) $((SY + 71)) $((TX + 100)) $((TY + 300))
press "$win" Escape
wait_exit || fail "Escape did not close the first window"
grep -q "^StartupPath=C:${WORK//\//\\\\}\\\\other"$'\r'"\$" "$WORK/target/moravel.ini" ||
    fail "the dropped folder was not opened: $(grep StartupPath "$WORK/target/moravel.ini")"
echo PASS
