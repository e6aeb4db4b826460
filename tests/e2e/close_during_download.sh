#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Closes the real program's window while its downloads cannot finish: once while a server sends
# one byte a second (which never lets the silence bound end the download), once while the
# load-all command waits on silent servers. Each time the program must end within 10 seconds of
# the close with exit code 0, no dialog waiting, its cache removed, and load-all must start no
# further entry once the handler's time is up.
# Usage: close_during_download.sh PICTOWATCH2_EXECUTABLE FALLBACK_PICTURE
# It runs itself in a network namespace of its own (only loopback, so the built-in entry's
# address is never looked up outside the machine), under Xvfb.
source "$(dirname "$0")/lib.sh"
if [ -z "${PW_IN_NETNS:-}" ]; then
    if ! unshare -n true 2>/dev/null; then
        echo "SKIP: needs a network namespace of its own (unshare -n)"
        exit 0
    fi
    PW_IN_NETNS=1 exec unshare -n bash -c 'ip link set lo up && exec bash "$0" "$@"' "$0" "$@"
fi
if [ -z "${PW_UNDER_XVFB:-}" ]; then
    PW_UNDER_XVFB=1 exec xvfb-run -a -s "-screen 0 1280x900x24" bash "$0" "$@"
fi

pw_make_program_folder "$1" "$2" drip s1 s2 s3 s4 s5

# /drip.png: a head promising 100000 bytes, then one byte a second; anything else: silence.
python3 -u -c '
import socket, threading, time
s = socket.socket()
s.bind(("127.0.0.1", 0))
s.listen(16)
print("port", s.getsockname()[1])
held = []
def serve(c):
    request = b""
    while b"\r\n\r\n" not in request:
        got = c.recv(4096)
        if not got:
            return
        request += got
    path = request.split(b" ")[1].decode()
    print("accepted", path)
    if path != "/drip.png":
        return
    c.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n")
    try:
        while True:
            time.sleep(1)
            c.sendall(b"x")
    except OSError:
        pass
while True:
    c, _ = s.accept()
    held.append(c)
    threading.Thread(target=serve, args=(c,), daemon=True).start()
' >"$work/server.log" 2>&1 &
server_pid=$!
port=$(pw_server_port "$work/server.log") || pw_fail "the server did not start"
for folder in drip s1 s2 s3 s4 s5; do
    printf '[config]\nurl=http://127.0.0.1:%s/%s.png\nfiletype=.png\ntab_title=%s\n' \
        "$port" "$folder" "$folder" >"$work/program/PICTOWATCH2CONFIG/$folder/config.ini"
done
pw_start_window_manager

accepted() { grep -c "^accepted $1" "$work/server.log" || true; }

# $1: a name for messages; $2: the keys that start the command; $3: the request that shows it
# runs. Closes the window once that request has come and a second has passed.
run_case() {
    local name=$1 keys=$2 request=$3 tmp="$work/tmp-$1" i
    mkdir -p "$tmp"
    (cd / && TMPDIR="$tmp" exec "$work/program/PICTOWATCH2" >"$work/log-$name" 2>&1) &
    local pid=$!
    local win
    win=$(pw_wait_window PICTOWATCH2) || pw_fail "$name: the window did not come up"
    xdotool windowactivate --sync "$win"
    sleep 0.3
    # shellcheck disable=SC2086
    xdotool key --clearmodifiers $keys
    for i in $(seq 1 100); do
        [ "$(accepted "$request")" -gt 0 ] && break
        sleep 0.1
    done
    [ "$(accepted "$request")" -gt 0 ] || pw_fail "$name: the download did not start"
    sleep 1
    local before
    before=$(grep -c '^accepted' "$work/server.log" || true)
    wmctrl -c PICTOWATCH2 || pw_fail "$name: cannot close the window"
    if ! pw_wait_end_within "$pid" 10; then
        local shown
        shown=$(xdotool search --onlyvisible --name '^PICTOWATCH2$' 2>/dev/null | wc -l)
        kill -9 "$pid"
        pw_fail "$name: still running 10 s after the close ($shown window(s) up)"
    fi
    [ "$PW_EXIT" -eq 0 ] || pw_fail "$name: exit code $PW_EXIT"
    [ ! -e "$tmp/PICTOWATCH" ] || pw_fail "$name: cache folder left behind"
    [ "$(grep -c '^accepted' "$work/server.log" || true)" -eq "$before" ] ||
        pw_fail "$name: a further download started after the close"
    echo "ok: $name"
}

# Focus starts on "Загрузить данные": down to the list, select the first configured entry, back
# to a button, and press it.
run_case "one byte a second" "Tab Tab Tab Down shift+Tab shift+Tab shift+Tab Return" /drip.png
# Without "drip" the configured entries are the five silent ones: select s1, back to
# "Загрузить все табы", and press it.
rm -r "$work/program/PICTOWATCH2CONFIG/drip"
run_case "load-all on silent servers" "Tab Tab Tab Down shift+Tab shift+Tab Return" /s1.png
echo "PASS: the close ends the program within 10 s, with nothing left waiting"
