#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Keeping a picture: F5 fetches the selected entry, the menu key and Shift+F10 open the list's
# context menu (the right button the picture box's), "Копировать адрес" and "Копировать
# картинку" fill the clipboard (read back with xclip), and "Сохранить картинку как…" writes the
# served bytes.
# Usage: keep_picture.sh PICTOWATCH2_EXECUTABLE FALLBACK_PICTURE   (runs itself under Xvfb)
if [ -z "${PW_UNDER_XVFB:-}" ]; then
    PW_UNDER_XVFB=1 exec xvfb-run -a -s "-screen 0 1280x900x24" bash "$0" "$@"
fi
source "$(dirname "$0")/lib.sh"
here=$(cd "$(dirname "$0")" && pwd)

pw_make_program_folder "$1" "$2" served
mkdir -p "$work/www" "$work/home/Pictures" "$work/saved"
cp "$here/served.png" "$work/www/picture.png"
python3 -u -m http.server 0 --bind 127.0.0.1 --directory "$work/www" >"$work/server.log" 2>&1 &
server_pid=$!
port=$(pw_server_port "$work/server.log") || pw_fail "the local HTTP server did not start"
# A title with characters no file name may hold.
printf '[config]\nurl=http://127.0.0.1:%s/picture.png\nfiletype=.png\ntitle=Served: a/b?\ntab_title=Served\n' \
    "$port" >"$work/program/PICTOWATCH2CONFIG/served/config.ini"
pw_start_window_manager
pw_start_program HOME="$work/home"
menu() { # the key that opens the menu, then how many items down
    xdotool key --clearmodifiers "$1"
    sleep 0.5
    xdotool key --clearmodifiers $(printf 'Down %.0s' $(seq 1 "$2")) Return
    sleep 0.5
}

# To the list, down to the entry, F5 fetches it.
xdotool key --clearmodifiers Tab Tab Tab Down F5
for i in $(seq 1 100); do
    [ -f "$work/tmp/PICTOWATCH/1.png" ] && break
    sleep 0.1
done
cmp -s "$work/tmp/PICTOWATCH/1.png" "$work/www/picture.png" || pw_fail "F5 did not fetch the picture"
sleep 0.5

menu Menu 3
address=$(xclip -selection clipboard -o 2>/dev/null || true)
[ "$address" = "http://127.0.0.1:$port/picture.png" ] || pw_fail "the clipboard holds '$address', not the address"

menu shift+F10 2
sleep 0.5
xclip -selection clipboard -t TARGETS -o | grep -qx 'image/png' || pw_fail "the clipboard holds no image"
xclip -selection clipboard -t image/png -o >"$work/copied.png"
pixel=$(convert "$work/copied.png" -format '%[fx:int(255*p{5,5}.r)],%[fx:int(255*p{5,5}.g)],%[fx:int(255*p{5,5}.b)]' info:)
[ "$pixel" = "200,30,40" ] || pw_fail "the copied image shows $pixel, not the served picture"

# The picture box's menu, opened with the right button: one popup beside the window.
eval "$(xdotool getwindowgeometry --shell "$win")"
xdotool mousemove $((X + WIDTH * 2 / 3)) $((Y + HEIGHT / 3)) click 3
sleep 0.7
shown=$(xdotool search --onlyvisible --class PICTOWATCH2 | wc -l)
[ "$shown" -eq 2 ] || pw_fail "a right click on the picture shows $shown windows, not the window and its menu"
[ -n "${PW_SCREENSHOT:-}" ] && import -window root "$PW_SCREENSHOT"
xdotool key --clearmodifiers Escape
sleep 0.3

menu shift+F10 1
dialog=$(pw_wait_window "Сохранить картинку") || pw_fail "the save dialog did not come up"
sleep 0.5
name=$(xdotool getactivewindow getwindowname)
[ "$name" = "Сохранить картинку" ] || pw_fail "the active window is '$name'"
# The suggested name comes from the title: "Served: a/b?" and the file type.
xdotool key --clearmodifiers ctrl+c
sleep 0.3
suggested=$(xclip -selection clipboard -o 2>/dev/null || true)
echo "suggested name: $suggested"
[ "$suggested" = "Served_ a_b_.png" ] || pw_fail "the suggested name is '$suggested'"
xdotool key --clearmodifiers ctrl+a
xdotool type --delay 20 "$work/saved/kept.png"
xdotool key --clearmodifiers Return
for i in $(seq 1 100); do
    [ -f "$work/saved/kept.png" ] && break
    sleep 0.1
done
cmp -s "$work/saved/kept.png" "$work/www/picture.png" || pw_fail "the saved file is not the served picture"
[ -z "$(ls -A "$work/saved" | grep -v '^kept.png$')" ] || pw_fail "the save left other files: $(ls -A "$work/saved")"

wmctrl -c PICTOWATCH2 || pw_fail "cannot close the window"
pw_wait_exit "$pid" || pw_fail "the program did not end"
[ "$PW_EXIT" -eq 0 ] || pw_fail "exit code $PW_EXIT"
echo "PASS: F5 fetched; the menu copied the address and the picture and saved the served bytes"
