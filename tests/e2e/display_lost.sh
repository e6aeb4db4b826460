#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Kills the X server under the running program, as the end of a log-on does, and checks that the
# program still removes its cache folder on the way out.
# Usage: display_lost.sh PICTOWATCH2_EXECUTABLE FALLBACK_PICTURE   (starts its own Xvfb)
source "$(dirname "$0")/lib.sh"

work=$(mktemp -d)
xvfb_pid=
pid=
cleanup() {
    [ -n "$pid" ] && kill -9 "$pid" 2>/dev/null
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/program/PICTOWATCH2CONFIG" "$work/tmp"
cp "$1" "$work/program/PICTOWATCH2"
cp "$2" "$work/program/l0.JPG"

exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1280x900x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for i in $(seq 1 100); do
    [ -s "$work/display" ] && break
    sleep 0.1
done
[ -s "$work/display" ] || pw_fail "Xvfb did not start"
export DISPLAY=":$(head -1 "$work/display")"

(cd / && TMPDIR="$work/tmp" exec "$work/program/PICTOWATCH2" >"$work/log" 2>&1) &
pid=$!
pw_wait_window PICTOWATCH2 >/dev/null || pw_fail "the window did not come up"
[ -d "$work/tmp/PICTOWATCH" ] || pw_fail "no cache folder at start"

kill -9 "$xvfb_pid"
wait "$xvfb_pid" 2>/dev/null || true
xvfb_pid=
pw_wait_exit "$pid" || pw_fail "the program did not end after its display went away"
pid=
[ ! -e "$work/tmp/PICTOWATCH" ] || pw_fail "cache folder left behind (exit code $PW_EXIT)"
echo "PASS: the display went away, the program ended (exit code $PW_EXIT) and removed its cache"
