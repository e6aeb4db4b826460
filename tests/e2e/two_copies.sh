#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Two copies of the real program run side by side with one temporary folder: the second finds
# the usual cache folder locked by the first and uses a private one; the first copy's end
# removes only its own folder, and the second copy goes on fetching pictures into its own.
# Usage: two_copies.sh PICTOWATCH2_EXECUTABLE FALLBACK_PICTURE   (runs itself under Xvfb)
source "$(dirname "$0")/lib.sh"
if [ -z "${PW_UNDER_XVFB:-}" ]; then
    PW_UNDER_XVFB=1 exec xvfb-run -a -s "-screen 0 1280x900x24" bash "$0" "$@"
fi

pw_make_program_folder "$1" "$2" lake
mkdir -p "$work/www"
cp "$(dirname "$0")/served.png" "$work/www/picture.png"
python3 -u -m http.server 0 --bind 127.0.0.1 --directory "$work/www" >"$work/server.log" 2>&1 &
server_pid=$!
port=$(pw_server_port "$work/server.log") || pw_fail "the local HTTP server did not start"
pw_png_source lake "$port" "Lake" "Lake"
pw_start_window_manager

pw_start_copy
first_pid=$copy_pid first_win=$copy_win
pw_start_copy
second_pid=$copy_pid second_win=$copy_win
[ -d "$work/tmp/PICTOWATCH" ] || pw_fail "the first copy has no usual cache folder"
private=$(find "$work/tmp" -maxdepth 1 -name 'PICTOWATCH-??????' -type d)
[ "$(echo "$private" | grep -c .)" -eq 1 ] || pw_fail "the second copy made no private folder"

wmctrl -i -c "$first_win" || pw_fail "cannot close the first copy"
pw_wait_exit "$first_pid" || pw_fail "the first copy did not end"
[ "$PW_EXIT" -eq 0 ] || pw_fail "the first copy's exit code is $PW_EXIT"
[ ! -e "$work/tmp/PICTOWATCH" ] || pw_fail "the first copy left its cache folder"
[ -d "$private" ] || pw_fail "the first copy's end removed the second copy's folder"

# The second copy fetches: down to the list, select "Lake", back to "Загрузить данные", press it.
xdotool windowactivate --sync "$second_win"
sleep 0.5
xdotool key --clearmodifiers Tab Tab Tab Down shift+Tab shift+Tab shift+Tab Return
for i in $(seq 1 100); do
    cmp -s "$private/1.png" "$work/www/picture.png" && break
    sleep 0.1
done
cmp -s "$private/1.png" "$work/www/picture.png" ||
    pw_fail "the second copy did not fetch into its folder after the first ended"

wmctrl -i -c "$second_win" || pw_fail "cannot close the second copy"
pw_wait_exit "$second_pid" || pw_fail "the second copy did not end"
[ "$PW_EXIT" -eq 0 ] || pw_fail "the second copy's exit code is $PW_EXIT"
[ ! -e "$private" ] || pw_fail "the second copy left its cache folder"
echo "PASS: two copies kept their caches apart and the second worked on after the first ended"
