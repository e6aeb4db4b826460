#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Starts the real program from a fresh program folder without a configuration folder, answers
# the missing-folder message, closes the window as a user would, and checks what is left.
# Usage: startup_close.sh PICTOWATCH2_EXECUTABLE FALLBACK_PICTURE   (runs itself under Xvfb)
source "$(dirname "$0")/lib.sh"
if [ -z "${PW_UNDER_XVFB:-}" ]; then
    PW_UNDER_XVFB=1 exec xvfb-run -a -s "-screen 0 1280x900x24" bash "$0" "$@"
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/program" "$work/tmp"
cp "$1" "$work/program/PICTOWATCH2"
cp "$2" "$work/program/l0.JPG"

openbox >/dev/null 2>&1 &
sleep 0.3
(cd / && TMPDIR="$work/tmp" exec "$work/program/PICTOWATCH2" >"$work/log" 2>&1) &
pid=$!

# The message comes first, before the main window.
box=$(pw_wait_window PICTOWATCH2) || pw_fail "no window came up"
xdotool search --onlyvisible --name '^PICTOWATCH2$' | wc -l | grep -qx 1 || pw_fail "more than the message box is shown"
[ -d "$work/tmp/PICTOWATCH" ] || pw_fail "cache folder not created at start"
xdotool windowactivate --sync "$box" key --clearmodifiers Return

for i in $(seq 1 100); do
    xdotool search --onlyvisible --name '^PICTOWATCH2$' >/dev/null 2>&1 && [ "$(xwininfo -id "$(xdotool search --onlyvisible --name '^PICTOWATCH2$' | tail -1)" | awk '/Width/{print $2}')" -gt 400 ] && break
    sleep 0.1
done
[ -d "$work/program/PICTOWATCH2CONFIG" ] || pw_fail "configuration folder not created"
wmctrl -c PICTOWATCH2 || pw_fail "cannot close the window"

pw_wait_exit "$pid" || pw_fail "program did not end after its window was closed"
[ "$PW_EXIT" -eq 0 ] || pw_fail "exit code $PW_EXIT"
[ ! -e "$work/tmp/PICTOWATCH" ] || pw_fail "cache folder left behind"
echo "PASS: started, reported the missing folder, closed with exit code 0 and removed its cache"
