#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Starts openbox on $DISPLAY, waits until it manages the screen, then runs the program. A window
# mapped before the window manager is up may stay unmapped, so the program must not start first.
# Usage: start-under-window-manager.sh PROGRAM [ARGUMENT...]   (PW_WM_WAIT: seconds, default 20)
set -euo pipefail
openbox >/dev/null 2>&1 &
wm=$!
# A window manager that follows the EWMH names its check window on the root window once it has
# taken over the screen.
for _ in $(seq 1 $((${PW_WM_WAIT:-20} * 20))); do
    if xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; then
        exec "$@"
    fi
    kill -0 "$wm" 2>/dev/null || { echo "openbox did not start on $DISPLAY" >&2; exit 1; }
    sleep 0.05
done
echo "openbox did not take over $DISPLAY within ${PW_WM_WAIT:-20} seconds" >&2
exit 1
