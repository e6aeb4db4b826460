# Shared steps of the end-to-end tests: a program folder of the test's own, the real executable
# under Xvfb with openbox, and waiting for windows by their titles.
set -euo pipefail

pw_fail() { echo "FAIL: $*" >&2; exit 1; }

# Waits (up to about 20 s) until a window with exactly this title is mapped; prints its id.
pw_wait_window() {
    local title=$1 i id
    for i in $(seq 1 200); do
        id=$(xdotool search --onlyvisible --name "^${title}\$" 2>/dev/null | tail -1 || true)
        if [ -n "$id" ]; then echo "$id"; return 0; fi
        sleep 0.1
    done
    return 1
}

# Waits (up to about 20 s) for the process to end; sets PW_EXIT to its exit code.
pw_wait_exit() {
    local pid=$1 i
    for i in $(seq 1 200); do
        if ! kill -0 "$pid" 2>/dev/null; then
            set +e
            wait "$pid"
            PW_EXIT=$?
            set -e
            return 0
        fi
        sleep 0.1
    done
    kill "$pid" 2>/dev/null || true
    return 1
}
