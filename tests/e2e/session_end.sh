#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Ends the real program as the end of a log-on or a terminal session does: SIGTERM, SIGHUP and
# SIGINT, once while it is idle and once while a download waits on a server that never answers.
# Each time the program must end with exit code 0 within 5 seconds and leave no cache folder.
# Usage: session_end.sh PICTOWATCH2_EXECUTABLE FALLBACK_PICTURE   (runs itself under Xvfb)
source "$(dirname "$0")/lib.sh"
if [ -z "${PW_UNDER_XVFB:-}" ]; then
    PW_UNDER_XVFB=1 exec xvfb-run -a -s "-screen 0 1280x900x24" bash "$0" "$@"
fi

pw_make_program_folder "$1" "$2" silent

# A server that takes every connection and never sends a byte.
python3 -u -c '
import socket, time
s = socket.socket()
s.bind(("127.0.0.1", 0))
s.listen(16)
print("port", s.getsockname()[1])
held = []
while True:
    c, _ = s.accept()
    held.append(c)
    print("accepted")
' >"$work/server.log" 2>&1 &
server_pid=$!
port=$(pw_server_port "$work/server.log") || pw_fail "the silent server did not start"
pw_png_source silent "$port" "Silent" "Silent"
pw_start_window_manager

run_case() {
    local signal=$1 downloading=$2 tmp="$work/tmp-$1-$2" accepted i
    mkdir -p "$tmp"
    # A script's background job starts with SIGINT ignored, and the program keeps a signal that
    # was ignored when it started ignored; a session starts it with the default handling.
    (cd / && TMPDIR="$tmp" exec env --default-signal=TERM,HUP,INT \
        "$work/program/PICTOWATCH2" >"$work/log" 2>&1) &
    local pid=$!
    local win
    win=$(pw_wait_window PICTOWATCH2) || pw_fail "$signal: the window did not come up"
    [ -d "$tmp/PICTOWATCH" ] || pw_fail "$signal: no cache folder at start"
    if [ "$downloading" = yes ]; then
        accepted=$(grep -c accepted "$work/server.log" || true)
        xdotool windowactivate --sync "$win"
        sleep 0.3
        # Focus starts on "Загрузить данные": down to the list, select the silent entry, back
        # to the button, and press it.
        xdotool key --clearmodifiers Tab Tab Tab Down shift+Tab shift+Tab shift+Tab Return
        for i in $(seq 1 100); do
            [ "$(grep -c accepted "$work/server.log" || true)" -gt "$accepted" ] && break
            sleep 0.1
        done
        [ "$(grep -c accepted "$work/server.log" || true)" -gt "$accepted" ] ||
            pw_fail "$signal: the download did not start"
        ls -A "$tmp/PICTOWATCH" | grep -q '\.part$' || pw_fail "$signal: no download under way"
    fi
    kill -s "$signal" "$pid"
    if ! pw_wait_end_within "$pid" 5; then
        kill -9 "$pid"
        pw_fail "$signal (download: $downloading): still running 5 s after the signal"
    fi
    [ "$PW_EXIT" -eq 0 ] || pw_fail "$signal (download: $downloading): exit code $PW_EXIT"
    [ ! -e "$tmp/PICTOWATCH" ] || pw_fail "$signal (download: $downloading): cache folder left behind"
    echo "ok: $signal, download under way: $downloading"
}

for signal in TERM HUP INT; do
    run_case "$signal" no
    run_case "$signal" yes
done
echo "PASS: SIGTERM, SIGHUP and SIGINT end the program with exit code 0 and remove its cache"
