#!/usr/bin/env bash
# The real program on the accessibility bus: a screen reader's view of the window (names, the
# focus, the list's current item) and calls into the window answered as fast while a picture
# drips in over four seconds as when the window is idle.
# Usage: accessibility_during_download.sh PICTOWATCH2_EXECUTABLE FALLBACK_PICTURE
#        (runs itself under Xvfb with a session bus of its own)
if [ -z "${PW_UNDER_XVFB:-}" ]; then
    PW_UNDER_XVFB=1 exec xvfb-run -a -s "-screen 0 1280x900x24" \
        dbus-run-session -- bash "$0" "$@" 2> >(grep -v 'fd limit\|ctivat\|SpiRegistry' >&2)
fi
source "$(dirname "$0")/lib.sh"
here=$(cd "$(dirname "$0")" && pwd)

work=$(mktemp -d)
server_pid=
cleanup() {
    [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/program/PICTOWATCH2CONFIG/served" "$work/tmp"
cp "$1" "$work/program/PICTOWATCH2"
cp "$2" "$work/program/l0.JPG"

/usr/bin/python3 -u "$here/drip_server.py" "$here/served.png" 4 >"$work/server.log" 2>&1 &
server_pid=$!
port=
for i in $(seq 1 100); do
    port=$(sed -n 's/^port \([0-9]*\)$/\1/p' "$work/server.log" | head -1)
    [ -n "$port" ] && break
    sleep 0.1
done
[ -n "$port" ] || pw_fail "the drip server did not start"
printf '[config]\nurl=http://127.0.0.1:%s/picture.png\nfiletype=.png\ntitle=A dripping picture\ntab_title=Served\n' \
    "$port" >"$work/program/PICTOWATCH2CONFIG/served/config.ini"

openbox >/dev/null 2>&1 &
sleep 0.3
(cd / && TMPDIR="$work/tmp" QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 \
    exec "$work/program/PICTOWATCH2" >"$work/log" 2>&1) &
pid=$!
win=$(pw_wait_window PICTOWATCH2) || pw_fail "the window did not come up"
xdotool windowactivate --sync "$win"
sleep 0.5
/usr/bin/python3 -u "$here/accessibility_client.py" "$work/tmp/PICTOWATCH/1.png" "$here/served.png" ||
    pw_fail "the accessibility checks failed"

wmctrl -c PICTOWATCH2 || pw_fail "cannot close the window"
pw_wait_exit "$pid" || pw_fail "the program did not end"
[ "$PW_EXIT" -eq 0 ] || pw_fail "exit code $PW_EXIT"
echo "PASS: names, focus and the current item read over the bus; calls answered during a download"
