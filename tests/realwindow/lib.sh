# Helpers for the real-window tests. Each test runs the program in a folder
# of its own and fails with a message on the first unmet expectation.
set -u
PROGRAM="$1"
WORK="$(mktemp -d)"
PID=""
cleanup() {
    [ -n "$PID" ] && kill "$PID" 2>/dev/null
    rm -rf "$WORK"
}
trap cleanup EXIT
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0}"

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

start_program() {
    ( cd "$WORK" && exec "$PROGRAM" ) &
    PID=$!
}

# Waits for a visible window whose title is exactly $1; prints its id.
wait_window() {
    local title="$1" id=""
    for _ in $(seq 1 100); do
        id="$(xdotool search --onlyvisible --name "^${title}\$" 2>/dev/null | tail -1)"
        [ -n "$id" ] && { echo "$id"; return 0; }
        kill -0 "$PID" 2>/dev/null || return 1
        sleep 0.1
    done
    return 1
}

# Waits for the program to end and sets EXIT_STATUS (not in a subshell:
# only this shell can wait for its child).
EXIT_STATUS=""
wait_exit() {
    for _ in $(seq 1 100); do
        if ! kill -0 "$PID" 2>/dev/null; then
            wait "$PID"
            EXIT_STATUS=$?
            PID=""
            return 0
        fi
        sleep 0.1
    done
    return 1
}

press() {
    local win="$1" key="$2"
    xdotool windowactivate --sync "$win" 2>/dev/null || xdotool windowfocus --sync "$win"
    xdotool key --clearmodifiers "$key"
}
