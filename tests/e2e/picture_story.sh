#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The picture box's story read over the accessibility bus after F5 on each of five entries: a
# good picture, a 404, a port where nothing listens, an https address and an HTML page served
# as a PNG. The window itself shows nothing of it.
# Usage: picture_story.sh PICTOWATCH2_EXECUTABLE FALLBACK_PICTURE
#        (runs itself under Xvfb with a session bus of its own)
if [ -z "${PW_UNDER_XVFB:-}" ]; then
    PW_UNDER_XVFB=1 exec xvfb-run -a -s "-screen 0 1280x900x24" \
        dbus-run-session -- bash "$0" "$@" 2> >(grep -v 'fd limit\|ctivat\|SpiRegistry' >&2)
fi
source "$(dirname "$0")/lib.sh"
here=$(cd "$(dirname "$0")" && pwd)

pw_make_program_folder "$1" "$2" a-good b-missing c-closed d-https e-html
mkdir -p "$work/www"
cp "$here/served.png" "$work/www/picture.png"
printf '<!DOCTYPE html>\n<html><body>Not a picture</body></html>\n' >"$work/www/page.png"
python3 -u -m http.server 0 --bind 127.0.0.1 --directory "$work/www" >"$work/server.log" 2>&1 &
server_pid=$!
port=$(pw_server_port "$work/server.log") || pw_fail "the local HTTP server did not start"
# A port of this machine where nothing listens.
closed=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')

source_at() { # folder address type title
    printf '[config]\nurl=%s\nfiletype=%s\ntitle=%s\ntab_title=%s\n' "$2" "$3" "$4" "$4" \
        >"$work/program/PICTOWATCH2CONFIG/$1/config.ini"
}
source_at a-good "http://127.0.0.1:$port/picture.png" .png Good
source_at b-missing "http://127.0.0.1:$port/missing.png" .png Missing
source_at c-closed "http://127.0.0.1:$closed/picture.png" .png Closed
source_at d-https "https://127.0.0.1:$port/picture.png" .png Secure
source_at e-html "http://127.0.0.1:$port/page.png" .png Page

# List position | what the story must say.
cat >"$work/cases" <<CASES
1|Адрес: http://127.0.0.1:$port/picture.png|Картинка получена в этом запуске в
2|Адрес: http://127.0.0.1:$port/missing.png|Показана запасная картинка l0.JPG|не удалась: сервер ответил «404 File not found»: такой картинки на сервере нет
3|Адрес: http://127.0.0.1:$closed/picture.png|не удалась: соединение отклонено
4|Адрес: https://127.0.0.1:$port/picture.png|не удалась: адрес начинается с https://, а программа получает картинки только по http
5|Адрес: http://127.0.0.1:$port/page.png|не удалась: полученный файл не читается как картинка типа «.png»
CASES

pw_start_window_manager
pw_start_program QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
/usr/bin/python3 -u "$here/picture_story_client.py" "$work/cases" ||
    pw_fail "the story checks failed"

if [ -n "${PW_SCREENSHOT:-}" ]; then
    # The tooltip, as a mouse user asks for it: the pointer rests on the picture box.
    # Back to "Missing", whose story has a failure to tell.
    xdotool key --clearmodifiers Up Up Up
    sleep 0.5
    eval "$(xdotool getwindowgeometry --shell "$win")"
    xdotool mousemove $((X + WIDTH / 3)) $((Y + HEIGHT / 3))
    sleep 0.3
    xdotool mousemove $((X + WIDTH / 3 + 5)) $((Y + HEIGHT / 3 + 5))
    sleep 1.5
    import -window root "$PW_SCREENSHOT"
fi

wmctrl -c PICTOWATCH2 || pw_fail "cannot close the window"
pw_wait_exit "$pid" || pw_fail "the program did not end"
[ "$PW_EXIT" -eq 0 ] || pw_fail "exit code $PW_EXIT"
echo "PASS: the story of a fetched picture, a 404, a refused connection, https and an HTML body"
