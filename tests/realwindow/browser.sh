# The folder browser in a real window: into a folder with a double click
# and back with "..", a click previews a picture (its pixels on the screen),
# Shift+Down selects rows that Add copies into the picture list, Delete with
# Yes removes the selected files, and the folder shown is saved at close.
# Rows are found on the screen by their selection colour, the lists from
# the window's geometry.
source "$(dirname "$0")/lib.sh"
IM_CONVERT=convert-im6.q16
IM_IMPORT=import-im6.q16

photos="$WORK/photos"
mkdir -p "$photos/sub"
picture() { # file w h colour
    "$IM_CONVERT" -size "$2x$3" "xc:$4" "$1" || fail "could not make $1"
}
picture "$photos/a.png" 10 10 blue
picture "$photos/b.png" 10 10 blue
picture "$photos/c.png" 10 10 blue
picture "$photos/red.png" 64 48 'rgb(255,0,0)'
picture "$photos/sub/inner.png" 64 48 'rgb(0,255,0)'
# Rows: "..", "sub", a.png, b.png, c.png, red.png, then the drives.
start_dir="C:${photos//\//\\}"
printf '[Path]\r\nStartupPath=%s\r\n\r\n[MainWindow]\r\nLeftCoordinate=20\r\nTopCoordinate=20\r\nWidth=820\r\nHeight=560\r\n' \
    "$start_dir" >"$WORK/moravel.ini"

start_program
win="$(wait_window Moravel)" || fail "main window did not appear"
wait_settled "$win" || fail "window win never settled"; client_geometry "$win"
WX=$X WY=$Y WW=$WIDTH WH=$HEIGHT
# The browser list fills the left third of the window from top to status bar.
list_x=$((WX + WW / 8))

shot() { "$IM_IMPORT" -window root "$WORK/shot.png" 2>/dev/null; }

# Pixels of one colour inside the window, or inside a part of it given
# as left, top, width and height.
count_colour() { # colour [x y w h]
    shot
    local geometry="${WW}x${WH}+${WX}+${WY}"
    [ $# -eq 5 ] && geometry="$4x$5+$2+$3"
    "$IM_CONVERT" "$WORK/shot.png" -crop "$geometry" +repage \
        -fill black +opaque "$1" -fill white -opaque "$1" -format '%[fx:round(mean*w*h)]' info:
}

# Waits until the window shows exactly $2 pixels of colour $1.
wait_colour_count() { # colour count
    local n=""
    for _ in $(seq 1 50); do
        n="$(count_colour "$1")"
        [ "$n" = "$2" ] && return 0
        sleep 0.1
    done
    echo "last count of $1: $n" >&2
    return 1
}

# The middle of the one selected row of the browser list: a band 12 to 40
# pixels high of strong colour (the style shades it; text and frames are
# white, black or grey) down a column of the list right of the names.
selected_row_y() {
    shot
    "$IM_CONVERT" "$WORK/shot.png" -crop "1x${WH}+${list_x}+${WY}" +repage txt:- |
        awk -v top="$WY" '
            function flush() {
                if (run >= 12 && run <= 40 && run > bestlen) { bestlen = run; beststart = start }
                run = 0
            }
            NR > 1 {
                split($1, p, "[,:]"); y = p[2] + 0
                gsub(/[()]/, "", $2); split($2, c, ",")
                hi = c[1]; lo = c[1]
                for (i = 2; i <= 3; i++) { if (c[i] > hi) hi = c[i]; if (c[i] < lo) lo = c[i] }
                if (hi - lo > 60) { if (run == 0) start = y; run++ } else flush()
            }
            END {
                flush()
                if (bestlen == 0) exit 1
                print top + beststart + int(bestlen / 2)
            }'
}

key() { xdotool key --clearmodifiers "$@"; }

# Marks row $1 (0 is the first) with the keyboard.
mark_row() {
    key Home
    for _ in $(seq 1 "$1"); do key Down; done
}

double_click_selected() {
    local y
    y="$(selected_row_y)" || fail "no selected row to double-click"
    xdotool mousemove "$list_x" "$y" click --repeat 2 --delay 80 1
}

# Focus the list by clicking its empty part below the rows.
focus_list() {
    xdotool windowfocus --sync "$win" 2>/dev/null
    xdotool mousemove "$list_x" $((WY + WH * 3 / 4)) click 1
}

focus_list
# Into "sub" and a preview of its green picture.
mark_row 1
double_click_selected
focus_list
mark_row 1
wait_colour_count 'rgb(0,255,0)' 3072 || fail "inner.png of sub is not previewed at its size"
# Back with "..". Down previews c.png (10 x 10 blue); a mouse click on the
# row below it, red.png, previews that.
mark_row 0
double_click_selected
focus_list
mark_row 3
y3="$(selected_row_y)" || fail "b.png not selected"
key Down
wait_colour_count 'rgb(0,0,255)' 100 || fail "c.png is not previewed at its size"
y4="$(selected_row_y)" || fail "c.png not selected"
xdotool mousemove "$list_x" $((y4 + y4 - y3)) click 1
wait_colour_count 'rgb(255,0,0)' 3072 || fail "red.png is not previewed at its size"
wait_colour_count 'rgb(0,0,255)' 0 || fail "c.png is still shown"

# a.png, b.png and c.png with Shift+Down, then Add (two tabs from the list).
mark_row 2
key shift+Down shift+Down
# The rows of the picture list, in the upper right of the window below its
# column headings: white until names are written there.
rows_area=("$((WX + WW * 60 / 100))" "$((WY + WH * 12 / 100))" "$((WW * 35 / 100))" "$((WH * 18 / 100))")
area_white=$((WW * 35 / 100 * (WH * 18 / 100)))
[ "$(count_colour 'rgb(255,255,255)' "${rows_area[@]}")" = "$area_white" ] || fail "the picture list is not empty"
key Tab Tab space
for _ in $(seq 1 50); do
    [ "$(count_colour 'rgb(255,255,255)' "${rows_area[@]}")" != "$area_white" ] && break
    sleep 0.1
done
[ "$(count_colour 'rgb(255,255,255)' "${rows_area[@]}")" != "$area_white" ] || fail "Add wrote nothing into the picture list"

# a.png and b.png with Shift+Down, then Delete and Yes.
focus_list
mark_row 2
key shift+Down Delete
box=""
for _ in $(seq 1 50); do
    box="$(xdotool search --onlyvisible --name '^Moravel$' 2>/dev/null | grep -vx "$win" | tail -1)"
    [ -n "$box" ] && break
    sleep 0.1
done
[ -n "$box" ] || fail "the question did not appear"
press "$box" Return
for _ in $(seq 1 50); do
    [ ! -e "$photos/a.png" ] && [ ! -e "$photos/b.png" ] && break
    sleep 0.1
done
[ ! -e "$photos/a.png" ] && [ ! -e "$photos/b.png" ] || fail "a.png and b.png were not deleted"
[ -e "$photos/c.png" ] && [ -e "$photos/red.png" ] || fail "unselected files were deleted"
# They went to the trash, from where a file manager restores them.
for f in a.png b.png; do
    [ -f "$XDG_DATA_HOME/Trash/files/$f" ] && grep -q "^Path=.*/$f\$" "$XDG_DATA_HOME/Trash/info/$f.trashinfo" ||
        fail "$f is not in the trash: $(ls -R "$XDG_DATA_HOME" 2>&1)"
done

press "$win" Escape
wait_exit || fail "Escape did not close the main window"
grep -qF "StartupPath=$start_dir"$'\r' "$WORK/moravel.ini" || fail "folder at close: $(cat -A "$WORK/moravel.ini")"
echo PASS
