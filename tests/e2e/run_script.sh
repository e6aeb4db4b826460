#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The first start a new user gets from ./run.sh without a display: the program folder laid out
# the way run.sh lays it out, started the way run.sh starts it (under Xvfb with openbox). Five
# times over, since a program started before its window manager was ready once lost its window
# most of the time: each time the main window must be viewable with no message box beside it,
# and close with exit code 0.
# Usage: run_script.sh PICTOWATCH2_EXECUTABLE FALLBACK_PICTURE BUILD_DIR
source "$(dirname "$0")/lib.sh"
build=${3:?the build folder is the third argument}
root=$(cd "$(dirname "$0")/../.." && pwd)

work=$(mktemp -d)
pid=
# A run that fails leaves no Xvfb behind: the start's own children (Xvfb and the program) end
# with it, and openbox ends with its display.
clean_up() {
    if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
        kill $(pgrep -P "$pid") "$pid" 2>/dev/null || true
        sleep 0.5
    fi
    rm -rf "$work"
}
trap clean_up EXIT
mkdir -p "$work/tmp"
"$root/scripts/layout-program-folder.sh" "$build" "$work/program"
example=$work/program/PICTOWATCH2CONFIG/example/config.ini
[ -f "$example" ] || pw_fail "the program folder has no example source"
for key in url filetype title opisatie tab_title; do
    grep -q "^; $key: " "$example" || pw_fail "the example's comments do not explain $key"
    grep -q "^$key=" "$example" || pw_fail "the example does not set $key"
done
# Laid out again, the folder keeps the catalogue the user made.
echo "; mine" >>"$example"
"$root/scripts/layout-program-folder.sh" "$build" "$work/program"
tail -1 "$example" | grep -qx '; mine' || pw_fail "laying out again replaced the user's catalogue"

# Prints "DISPLAY XAUTHORITY" of the Xvfb that the process $1 started, once it runs.
xvfb_of() {
    local server args display auth i
    for i in $(seq 1 100); do
        server=$(pgrep -P "$1" -x Xvfb || true)
        if [ -n "$server" ]; then
            args=$(tr '\0' '\n' <"/proc/$server/cmdline")
            display=$(grep -m1 '^:' <<<"$args")
            auth=$(grep -A1 -x -- -auth <<<"$args" | tail -1)
            [ -n "$display" ] && [ -n "$auth" ] && { echo "$display $auth"; return 0; }
        fi
        sleep 0.1
    done
    return 1
}

for run in 1 2 3 4 5; do
    (cd / && exec env -u DISPLAY -u WAYLAND_DISPLAY TMPDIR="$work/tmp" \
        "$root/scripts/start-program.sh" "$work/program" >"$work/log" 2>&1) &
    pid=$!
    read -r display auth < <(xvfb_of "$pid") || pw_fail "run $run: no Xvfb started"
    export DISPLAY=$display XAUTHORITY=$auth
    win=$(pw_wait_window PICTOWATCH2) || { cat "$work/log"; pw_fail "run $run: no window is viewable"; }
    for i in $(seq 1 50); do
        [ "$(xwininfo -id "$win" | awk '/Width/{print $2}')" -gt 400 ] && break
        sleep 0.1
    done
    [ "$(xwininfo -id "$win" | awk '/Width/{print $2}')" -gt 400 ] ||
        pw_fail "run $run: the first window is a message box, not the main window"
    xwininfo -id "$win" | grep -q 'Map State: IsViewable' || pw_fail "run $run: the main window is not viewable"
    # A message box would come up within moments of the window; give it that time.
    sleep 1
    shown=$(xdotool search --onlyvisible --name '^PICTOWATCH2$' | wc -l)
    [ "$shown" -eq 1 ] || pw_fail "run $run: $shown windows are up; a message box came with the main window"
    wmctrl -c PICTOWATCH2 || pw_fail "run $run: cannot close the window"
    pw_wait_exit "$pid" || pw_fail "run $run: the program did not end after its window was closed"
    [ "$PW_EXIT" -eq 0 ] || { cat "$work/log"; pw_fail "run $run: exit code $PW_EXIT"; }
    [ ! -e "$work/tmp/PICTOWATCH" ] || pw_fail "run $run: cache folder left behind"
    pid=
    unset DISPLAY XAUTHORITY
done
echo "PASS: laid out with an example source and started without a display as run.sh does: the main window was viewable with no message box in 5 of 5 runs"
