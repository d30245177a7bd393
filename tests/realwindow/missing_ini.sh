# With no moravel.ini the only thing shown is the message, and after Enter
# the program ends with status 0 without writing a settings file.
source "$(dirname "$0")/lib.sh"
start_program
win="$(wait_window Moravel)" || fail "no message box appeared"
name="$(xdotool getwindowname "$win")"
[ "$name" = "Moravel" ] || fail "message box caption is '$name'"
assert_fixed_frame "$win"
press "$win" Return
wait_exit || fail "program did not end after Enter"
[ "$EXIT_STATUS" = "0" ] || fail "exit status $EXIT_STATUS"
[ ! -e "$WORK/moravel.ini" ] || fail "a settings file was created"
echo PASS
