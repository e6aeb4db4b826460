#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The real program on the accessibility bus: a screen reader's view of the window (names, the
# focus, the list's current item) and calls into the window answered as fast while a picture
# drips in over four seconds as when the window is idle.
# Usage: accessibility_during_download.sh PICTOWATCH2_EXECUTABLE FALLBACK_PICTURE
#        (runs itself under Xvfb with a session bus of its own)
source "$(dirname "$0")/lib.sh"
if [ -z "${PW_UNDER_XVFB:-}" ]; then
    PW_UNDER_XVFB=1 exec xvfb-run -a -s "-screen 0 1280x900x24" \
        dbus-run-session -- bash "$0" "$@" 2> >(grep -v 'fd limit\|ctivat\|SpiRegistry' >&2)
fi
here=$(cd "$(dirname "$0")" && pwd)

pw_make_program_folder "$1" "$2" served

/usr/bin/python3 -u "$here/drip_server.py" "$here/served.png" 4 >"$work/server.log" 2>&1 &
server_pid=$!
port=$(pw_server_port "$work/server.log") || pw_fail "the drip server did not start"
pw_png_source served "$port" "A dripping picture" "Served"
pw_start_window_manager
pw_start_program QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
/usr/bin/python3 -u "$here/accessibility_client.py" "$work/tmp/PICTOWATCH/1.png" "$here/served.png" ||
    pw_fail "the accessibility checks failed"

wmctrl -c PICTOWATCH2 || pw_fail "cannot close the window"
pw_wait_exit "$pid" || pw_fail "the program did not end"
[ "$PW_EXIT" -eq 0 ] || pw_fail "exit code $PW_EXIT"
echo "PASS: names, focus and the current item read over the bus; calls answered during a download"
