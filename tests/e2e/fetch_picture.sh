#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Serves a picture from a real local HTTP server, starts the real program with an entry for it,
# selects that entry and presses "Загрузить данные" from the keyboard, checks that the picture
# box shows the served picture on screen, then closes the window and checks the exit code.
# Usage: fetch_picture.sh PICTOWATCH2_EXECUTABLE FALLBACK_PICTURE   (runs itself under Xvfb)
source "$(dirname "$0")/lib.sh"
if [ -z "${PW_UNDER_XVFB:-}" ]; then
    PW_UNDER_XVFB=1 exec xvfb-run -a -s "-screen 0 1280x900x24" bash "$0" "$@"
fi

pw_make_program_folder "$1" "$2" served

pw_start_and_fetch served "Served"
for i in $(seq 1 100); do
    [ -f "$work/tmp/PICTOWATCH/1.png" ] && break
    sleep 0.1
done
cmp -s "$work/tmp/PICTOWATCH/1.png" "$work/www/picture.png" || pw_fail "the cached file is not the served picture"
sleep 0.5
import -window "$win" "$work/shot.png"
geometry=$(identify -format '%w %h' "$work/shot.png")
read -r width height <<<"$geometry"
# The middle of the window lies inside the picture box, whatever the layout's scale.
pixel=$(convert "$work/shot.png" -format "%[fx:int(255*p{$((width / 2)),$((height / 2))}.r)],%[fx:int(255*p{$((width / 2)),$((height / 2))}.g)],%[fx:int(255*p{$((width / 2)),$((height / 2))}.b)]" info:)
[ "$pixel" = "200,30,40" ] || pw_fail "the picture box shows $pixel, not the served picture"
[ -n "${PW_SCREENSHOT:-}" ] && cp "$work/shot.png" "$PW_SCREENSHOT"

wmctrl -c PICTOWATCH2 || pw_fail "cannot close the window"
pw_wait_exit "$pid" || pw_fail "the program did not end"
[ "$PW_EXIT" -eq 0 ] || pw_fail "exit code $PW_EXIT"
[ ! -e "$work/tmp/PICTOWATCH" ] || pw_fail "cache folder left behind"
echo "PASS: fetched the served picture, showed it, closed with exit code 0"
