# "Open With Moravel" from a file manager: the menu entry's Exec line, with
# %F expanded to the chosen files as a file manager expands it. The window
# opens with the two pictures in its list and one message naming the file
# that is not a picture; a resample then copies exactly those two.
source "$(dirname "$0")/lib.sh"
IM_CONVERT=convert-im6.q16
desktop="$(dirname "$0")/../../packaging/moravel.desktop.in"

pics="$WORK/pics"
mkdir -p "$pics" "$WORK/elsewhere"
"$IM_CONVERT" -size 40x30 'xc:rgb(200,40,40)' "PNG24:$pics/a.png" || fail "no a.png"
"$IM_CONVERT" -size 60x20 'xc:rgb(40,200,40)' "$pics/b.jpg" || fail "no b.jpg"
"$IM_CONVERT" -size 30x30 'xc:rgb(40,40,200)' "PNG24:$pics/not-chosen.png" || fail "no not-chosen.png"
echo "shopping list" >"$pics/notes.txt"
# The stored folder is elsewhere: the browser must move to the pictures'.
DIR="C:${WORK//\//\\}\\elsewhere"
printf '[Path]\r\nStartupPath=%s\r\n\r\n[MainWindow]\r\nLeftCoordinate=20\r\nTopCoordinate=20\r\nWidth=820\r\nHeight=560\r\nInitialState=0\r\n\r\n[Resample]\r\nHeightPixel=0\r\nWidthPixel=0\r\nPercentOfOriginal=50.000000\r\nResampleSizeType=1\r\n\r\n[ResampleControls]\r\nCheckBoxSpecialDir=0\r\nEditPrefix=small_\r\nCheckBoxUsePrefix=1\r\nEditSpecialDir=\r\nPromptWhenOverwriting=0\r\n' \
    "$DIR" >"$WORK/moravel.ini"

exec_line="$(sed -n 's/^Exec=//p' "$desktop")"
[ -n "$exec_line" ] || fail "the menu entry has no Exec line"
read -r -a words <<<"$exec_line"
cmd=()
for w in "${words[@]}"; do
    case "$w" in
        moravel) cmd+=("$PROGRAM") ;;
        %F) cmd+=("$pics/a.png" "$pics/b.jpg" "$pics/notes.txt") ;;
        *) cmd+=("$w") ;;
    esac
done
[ "${#cmd[@]}" = 4 ] || fail "the Exec line '$exec_line' does not take the chosen files"
( cd "$WORK" && exec "${cmd[@]}" ) &
PID=$!

# Two windows named Moravel: the main window and the message about notes.txt.
moravel_windows() { xdotool search --onlyvisible --name '^Moravel$' 2>/dev/null; }
WAIT_TENTHS=300 wait_until eval '[ "$(moravel_windows | wc -l)" -ge 2 ]' || fail "no message about notes.txt"
win="" box=""
for id in $(moravel_windows); do
    client_geometry "$id"
    if [ "$WIDTH" -ge 700 ]; then win="$id"; else box="$id"; fi
done
[ -n "$win" ] && [ -n "$box" ] || fail "cannot tell the main window from the message"
press "$box" Return
wait_until eval '[ "$(moravel_windows | wc -l)" = 1 ]' || fail "Enter did not close the message"

prog="$(start_resample_job "$win")" || fail "the job did not start"
WAIT_TENTHS=200 wait_until eval '[ -f "$pics/small_a.png" ] && [ -f "$pics/small_b.jpg" ]' ||
    fail "the named pictures were not copied: $(ls "$pics")"
close_progress_with_enter "$prog" || fail "Enter did not close the progress window"
[ ! -e "$pics/small_not-chosen.png" ] || fail "a picture that was not named was copied"
[ "$(identify-im6.q16 -format '%w %h' "$pics/small_a.png")" = "20 15" ] || fail "small_a.png is not half size"
[ "$(identify-im6.q16 -format '%w %h' "$pics/small_b.jpg")" = "30 10" ] || fail "small_b.jpg is not half size"
# The browser moved to the pictures' folder: it is stored on exit.
press "$win" Escape
wait_exit || fail "Escape did not close the window"
grep -q "^StartupPath=C:${pics//\//\\\\}"$'\r'"\$" "$WORK/moravel.ini" || fail "the stored folder is not the pictures' folder: $(grep StartupPath "$WORK/moravel.ini")"
echo PASS
