# The menu bar from the keyboard: F10 then the arrows, Alt with a popup's
# first letter (the popups mark no access key), and Escape leaving the
# menu bar's keyboard mode without closing anything.
source "$(dirname "$0")/lib.sh"
printf '[Path]\r\nStartupPath=C:\\tmp\r\n\r\n[MainWindow]\r\nLeftCoordinate=40\r\nTopCoordinate=40\r\nWidth=820\r\nHeight=560\r\n' \
    >"$WORK/moravel.ini"
start_program
win="$(wait_window Moravel)" || fail "main window did not appear"
wait_settled "$win" || fail "main window did not settle"

# Dialogs have a fixed frame and stay above the main window.
close_dialog() {
    local title="$1" id
    id="$(wait_window "$title")" || fail "$title did not appear ($2)"
    assert_fixed_frame "$id" "$win"
    press "$id" Escape
    wait_window_gone "$title" || fail "Escape did not close $title"
}

# F10 opens File; Right moves to Tools, on "Resample"; Down reaches
# "Options" past the separator; Enter chooses it.
press "$win" F10
for k in Right Down Return; do xdotool key --clearmodifiers "$k"; sleep 0.1; done
close_dialog Options "F10, Right, Down, Enter"

# Alt+T opens Tools, O chooses "&Options".
press "$win" alt+t
xdotool key --clearmodifiers o
close_dialog Options "Alt+T, O"

# Alt+H opens Help, Enter chooses its only entry.
press "$win" alt+h
xdotool key --clearmodifiers Return
close_dialog "About Moravel" "Alt+H, Enter"

# A lone Alt enters keyboard mode, Escape leaves it; the next Escape is the
# main window's own and closes it.
press "$win" alt
xdotool key --clearmodifiers Escape
sleep 0.3
kill -0 "$PID" 2>/dev/null || fail "Escape in the menu bar closed the window"
press "$win" Escape
wait_exit || fail "Escape did not close the main window"
echo PASS
