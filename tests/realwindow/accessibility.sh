# What a screen reader finds, through AT-SPI: each window's controls with
# the role and name a sighted user reads them by (the main window, Options
# with its tab, the directory picker, the size dialog), the status bar's
# text, and the progress bar's value while a job runs.
if [ -z "${MORAVEL_A11Y_BUS:-}" ]; then
    # A session bus of the test's own, with the accessibility bus on it.
    exec env MORAVEL_A11Y_BUS=1 dbus-run-session -- bash "$0" "$@"
fi
source "$(dirname "$0")/lib.sh"
IM_CONVERT=convert-im6.q16
A="/usr/bin/python3 $(dirname "$0")/atspi.py"
/usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
BUS_PID=$!
trap 'kill "$BUS_PID" 2>/dev/null; cleanup' EXIT
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1

pics="$WORK/pics"
mkdir -p "$pics"
# Eight noisy pictures: a job long enough to read the progress bar while it runs.
for i in 1 2 3 4 5 6 7 8; do
    "$IM_CONVERT" -seed $i -size 1200x900 xc: +noise Random "PNG24:$pics/p$i.png" || fail "no p$i.png"
done
DIR="C:${pics//\//\\}"
printf '[Path]\r\nStartupPath=%s\r\n\r\n[MainWindow]\r\nLeftCoordinate=20\r\nTopCoordinate=20\r\nWidth=820\r\nHeight=560\r\nInitialState=0\r\n\r\n[Resample]\r\nHeightPixel=0\r\nWidthPixel=0\r\nPercentOfOriginal=50.000000\r\nResampleSizeType=1\r\n\r\n[ResampleControls]\r\nCheckBoxSpecialDir=0\r\nEditPrefix=small_\r\nCheckBoxUsePrefix=1\r\nEditSpecialDir=\r\nPromptWhenOverwriting=0\r\n' \
    "$DIR" >"$WORK/moravel.ini"

# Waits until the window named $1 holds a $2 named $3.
expect() {
    WAIT_TENTHS=50 wait_until $A find "$1" "$2" "$3" || fail "no $2 '$3' in '$1'; the tree: $($A dump "$1")"
}

start_program
win="$(wait_window Moravel)" || fail "main window did not appear"
wait_settled "$win" || fail "the main window never settled"
client_geometry "$win"
expect Moravel "tree" "Folder list"
expect Moravel "tree" "Picture list"
expect Moravel "push button" "Add --->"
expect Moravel "push button" "<--- Del"
expect Moravel "image" "Preview"
expect Moravel "menu item" "Resample"
xdotool mousemove $((X + 30)) $((Y + 64)) click 1
sleep 0.3
xdotool key --clearmodifiers Home Down
expect Moravel "status bar" "(1200x900)*p1.png"

# Options, with its tab; the picker from its "..." button (197,71 units of
# the page, which starts 4 pixels inside the tab control below its tabs).
# Escape leaves Options without keeping anything.
press "$win" alt+t
xdotool key --clearmodifiers o
opt="$(wait_window Options)" || fail "Options did not appear"
wait_settled "$opt" || fail "Options never settled"
expect Options "page tab list" "Resample"
expect Options "page tab" "Resample"
expect Options "panel" "Files"
expect Options "check box" "Use prefix for the resampled files:"
expect Options "text" "Use prefix for the resampled files:"
expect Options "push button" "OK"
client_geometry "$opt"
# "Use special directory" (13,57 units) first: the button works only with it.
xdotool mousemove $((X + 13 + 40)) $((Y + 37 + 100)) click 1
sleep 0.3
xdotool mousemove $((X + 13 + 308)) $((Y + 37 + 127)) click 1
picker="$(wait_window 'Pick directory\.\.\.')" || fail "the picker did not appear"
expect "Pick directory..." "tree" "Folders"
expect "Pick directory..." "table cell" "C:"
press "$picker" Escape
wait_window_gone 'Pick directory\.\.\.' || fail "Escape did not close the picker"
press "$opt" Escape
wait_window_gone Options || fail "Escape did not close Options"

# All eight into the picture list; the size dialog; the job.
client_geometry "$win"
xdotool mousemove $((X + 30)) $((Y + 64)) click 1
sleep 0.3
xdotool key --clearmodifiers Home Down shift+Down shift+Down shift+Down shift+Down shift+Down shift+Down shift+Down
sleep 0.3
xdotool key --clearmodifiers Tab Tab space
sleep 0.5
press "$win" alt+t
sleep 0.3
xdotool key --clearmodifiers Return
size="$(wait_window Resample)" || fail "the size dialog did not appear"
wait_settled "$size" || fail "the size dialog never settled"
expect Resample "radio button" "Width:"
expect Resample "text" "Width:"
expect Resample "radio button" "Ratio:"
expect Resample "text" "Ratio:"
expect Resample "push button" "OK"
press "$size" Return
wait_window_gone Resample || fail "Enter did not close the size dialog"
prog="$(wait_window 'Resampling\.\.\.')" || fail "the progress window did not appear"
value=0
for _ in $(seq 1 300); do
    value="$($A value "Resampling..." "progress bar" 2>/dev/null || echo 0)"
    [ "${value:-0}" -gt 0 ] && break
    sleep 0.1
done
[ "${value:-0}" -gt 0 ] || fail "the progress bar's value never rose above 0: $($A dump "Resampling...")"
WAIT_TENTHS=600 wait_until test -f "$pics/small_p8.png" || fail "the job did not finish"
close_progress_with_enter "$prog" || fail "Enter did not close the progress window"
echo PASS
