#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the build into a prefix that only root may write, as the package does, and runs the
# installed program as a user of the test's own: --help names the user's catalogue, the first
# start makes it in the configuration folder (~/.config, a relative XDG_CONFIG_HOME being
# ignored) with the example source, beside the program nothing is made, and a catalogue of the
# user's in $XDG_CONFIG_HOME is read: its source's picture is fetched from a local server. The
# user and every file of the test are removed at the end.
# Usage: user_catalogue.sh PICTOWATCH2_EXECUTABLE FALLBACK_PICTURE BUILD_DIR   (runs itself under Xvfb)
if [ -z "${PW_UNDER_XVFB:-}" ]; then
    PW_UNDER_XVFB=1 exec xvfb-run -a -s "-screen 0 1280x900x24" bash "$0" "$@"
fi
source "$(dirname "$0")/lib.sh"
build=${3:?the build folder is the third argument}
example=$(cd "$(dirname "$0")/../.." && pwd)/resources/example-config.ini
if [ "$(id -u)" -ne 0 ]; then
    echo "SKIP: making a user of the test's own needs root"
    exit 0
fi

work=$(mktemp -d)
user=pw-e2e-$$
server_pid=
pid=
clean_up() {
    [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
    [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null
    if id "$user" >/dev/null 2>&1; then userdel "$user" 2>/dev/null || userdel -f "$user"; fi
    rm -rf "$work"
}
trap clean_up EXIT
chmod 755 "$work"
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 || { cat "$work/install.log"; pw_fail "cmake --install failed"; }
program=$prefix/lib/pictowatch2

home=$work/home
useradd --no-create-home --home-dir "$home" --shell /usr/sbin/nologin --user-group "$user" ||
    pw_fail "cannot make the test's user"
mkdir -p "$home" "$work/tmp"
chown "$user:" "$home" "$work/tmp"
touch "$home/.Xauthority"
chown "$user:" "$home/.Xauthority"
xauth extract - "$DISPLAY" | (cd / && runuser -u "$user" -- xauth -q -f "$home/.Xauthority" merge -) ||
    pw_fail "cannot give the test's user the display"
# The user's own clean environment, XDG_CONFIG_HOME as the caller sets it; a sanitizer build's
# settings (its leak suppressions) are kept.
as_user() {
    local config=$1
    shift
    (cd "$home" && exec runuser -u "$user" -- env -i PATH=/usr/bin:/bin DISPLAY="$DISPLAY" \
        XAUTHORITY="$home/.Xauthority" HOME="$home" TMPDIR="$work/tmp" ${config:+XDG_CONFIG_HOME="$config"} \
        ${ASAN_OPTIONS:+ASAN_OPTIONS="$ASAN_OPTIONS"} ${LSAN_OPTIONS:+LSAN_OPTIONS="$LSAN_OPTIONS"} \
        ${UBSAN_OPTIONS:+UBSAN_OPTIONS="$UBSAN_OPTIONS"} "$@")
}
as_user "" test -w "$program" && pw_fail "the test's user may write the program folder"

own=$home/.config/pictowatch2/PICTOWATCH2CONFIG
as_user relative/config "$prefix/bin/pictowatch2" --help >"$work/help" || pw_fail "--help exits with $?"
grep -qxF "  $own" "$work/help" || { cat "$work/help"; pw_fail "--help does not name the user's catalogue $own"; }

pw_start_window_manager
# The main window comes up at once: no missing-folder message, the catalogue being made quietly.
main_window_up() {
    win=$(pw_wait_window PICTOWATCH2) || pw_fail "no window came up"
    for i in $(seq 1 50); do
        [ "$(xwininfo -id "$win" | awk '/Width/{print $2}')" -gt 400 ] && return 0
        sleep 0.1
    done
    pw_fail "the first window is not the main window (a message box?)"
}
close_and_check_exit() {
    wmctrl -c PICTOWATCH2 || pw_fail "cannot close the window"
    pw_wait_exit "$pid" || pw_fail "the program did not end after its window was closed"
    pid=
    [ "$PW_EXIT" -eq 0 ] || { cat "$work/log"; pw_fail "exit code $PW_EXIT"; }
}

# First start: the user's catalogue is made in ~/.config with the example source.
as_user relative/config "$prefix/bin/pictowatch2" >"$work/log" 2>&1 &
pid=$!
main_window_up
[ -f "$own/example/config.ini" ] || pw_fail "the first start made no catalogue in $own"
cmp -s "$own/example/config.ini" "$example" || pw_fail "the example source is not the one run.sh lays out"
[ "$(stat -c %U "$own/example/config.ini")" = "$user" ] || pw_fail "the example source is not the user's"
[ "$(stat -c %a "$home/.config")" = 700 ] || pw_fail "~/.config was made with mode $(stat -c %a "$home/.config"), not 700"
[ ! -e "$home/relative" ] || pw_fail "a relative XDG_CONFIG_HOME was used"
[ -z "$(ls -A "$program/PICTOWATCH2CONFIG")" ] || pw_fail "something was made beside the installed program"
close_and_check_exit

# A catalogue of the user's in $XDG_CONFIG_HOME is read as it is: its one source is fetched.
mkdir -p "$work/www"
cp "$(dirname "$0")/served.png" "$work/www/picture.png"
python3 -u -m http.server 0 --bind 127.0.0.1 --directory "$work/www" >"$work/server.log" 2>&1 &
server_pid=$!
port=$(pw_server_port "$work/server.log") || pw_fail "the local HTTP server did not start"
xdg=$home/xdg
as_user "" mkdir -p "$xdg/pictowatch2/PICTOWATCH2CONFIG/served"
printf '[config]\nurl=http://127.0.0.1:%s/picture.png\nfiletype=.png\ntab_title=Served\n' "$port" |
    as_user "" tee "$xdg/pictowatch2/PICTOWATCH2CONFIG/served/config.ini" >/dev/null
as_user "$xdg" "$prefix/bin/pictowatch2" >"$work/log" 2>&1 &
pid=$!
main_window_up
xdotool windowactivate --sync "$win"
sleep 0.5
# Focus starts on "Загрузить данные": Tab three times reaches the list, Down selects the
# user's source, Shift+Tab three times goes back to the button, and Enter presses it.
xdotool key --clearmodifiers Tab Tab Tab Down shift+Tab shift+Tab shift+Tab Return
for i in $(seq 1 100); do
    [ -f "$work/tmp/PICTOWATCH/1.png" ] && break
    sleep 0.1
done
cmp -s "$work/tmp/PICTOWATCH/1.png" "$work/www/picture.png" || pw_fail "the user's source was not fetched"
[ ! -e "$xdg/pictowatch2/PICTOWATCH2CONFIG/example" ] || pw_fail "an example was added to the user's catalogue"
close_and_check_exit
[ ! -e "$work/tmp/PICTOWATCH" ] || pw_fail "cache folder left behind"

echo "PASS: the installed program, run by a user who may not write its folder, named, made (with the example, in ~/.config) and read (in \$XDG_CONFIG_HOME) the user's own catalogue, and made nothing beside itself"
