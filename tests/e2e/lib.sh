# SPDX-License-Identifier: MIT
# Shared steps of the end-to-end tests: a program folder of the test's own, the real executable
# under Xvfb with openbox, and waiting for windows by their titles.
set -euo pipefail

pw_fail() { echo "FAIL: $*" >&2; exit 1; }

# Every command the end-to-end tests run beyond those of every Debian system (coreutils, grep,
# sed, util-linux, ...), with the package that brings it, and the Python modules they import
# with theirs. Each package is one that scripts/ensure-packages.sh installs, so a new machine
# set up by ./test.sh has them all; on any other, the first test names what is missing.
PW_E2E_COMMANDS=(
    xvfb-run:xvfb Xvfb:xvfb xauth:xauth openbox:openbox xdotool:xdotool wmctrl:wmctrl
    xprop:x11-utils xwininfo:x11-utils import:imagemagick convert:imagemagick
    identify:imagemagick pgrep:procps python3:python3 dbus-run-session:dbus-daemon ip:iproute2
    cmake:cmake cpack:cmake dpkg-shlibdeps:dpkg-dev readelf:binutils file:file lintian:lintian
    man:man-db appstreamcli:appstream desktop-file-validate:desktop-file-utils xclip:xclip
    useradd:passwd userdel:passwd runuser:util-linux
)
PW_E2E_PYTHON_MODULES=(pyatspi:python3-pyatspi gi:python3-gi)

# Fails, naming each missing command and module with its package, unless all are there; fails
# too when the table names a package the install list lacks.
pw_check_commands() {
    local entry missing=() unlisted=()
    # shellcheck source=../../scripts/ensure-packages.sh
    source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/ensure-packages.sh"
    for entry in "${PW_E2E_COMMANDS[@]}" "${PW_E2E_PYTHON_MODULES[@]}"; do
        [[ " ${PW_PACKAGES[*]} " == *" ${entry#*:} "* ]] || unlisted+=("${entry#*:}")
    done
    [ ${#unlisted[@]} -eq 0 ] ||
        pw_fail "scripts/ensure-packages.sh does not install ${unlisted[*]}, which the tests need"
    for entry in "${PW_E2E_COMMANDS[@]}"; do
        command -v "${entry%%:*}" >/dev/null || missing+=("${entry%%:*} (package ${entry#*:})")
    done
    for entry in "${PW_E2E_PYTHON_MODULES[@]}"; do
        /usr/bin/python3 -c 'import importlib.util, sys; sys.exit(not importlib.util.find_spec(sys.argv[1]))' \
            "${entry%%:*}" 2>/dev/null || missing+=("Python module ${entry%%:*} (package ${entry#*:})")
    done
    [ ${#missing[@]} -eq 0 ] || pw_fail "missing: $(IFS=,; echo "${missing[*]}" | sed 's/,/, /g');" \
        "scripts/ensure-packages.sh installs them (./test.sh runs it; as root it installs)"
}
pw_check_commands

# Makes $work, a fresh folder removed at exit together with the server $server_pid when one
# runs: the program folder with the executable $1, the fallback picture $2 and the source
# folders named by the other arguments, and a temporary folder tmp.
pw_make_program_folder() {
    local executable=$1 fallback=$2 folder
    shift 2
    work=$(mktemp -d)
    server_pid=
    trap pw_clean_up EXIT
    mkdir -p "$work/tmp"
    for folder in "$@"; do mkdir -p "$work/program/PICTOWATCH2CONFIG/$folder"; done
    cp "$executable" "$work/program/PICTOWATCH2"
    cp "$fallback" "$work/program/l0.JPG"
}

pw_clean_up() {
    [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null
    rm -rf "$work"
}

# Starts the program in $work/program with $work/tmp as its temporary folder and the
# environment settings given (say HOME=... QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1), waits for its
# window and activates it; sets $pid (the program itself) and $win.
pw_start_program() {
    (cd / && exec env TMPDIR="$work/tmp" "$@" "$work/program/PICTOWATCH2" >"$work/log" 2>&1) &
    pid=$!
    win=$(pw_wait_window PICTOWATCH2) || pw_fail "the window did not come up"
    xdotool windowactivate --sync "$win"
    sleep 0.5
}

# Waits (up to about 20 s) until a window with exactly this title is mapped; prints its id.
pw_wait_window() {
    local title=$1 i id
    for i in $(seq 1 200); do
        id=$(xdotool search --onlyvisible --name "^${title}\$" 2>/dev/null | tail -1 || true)
        if [ -n "$id" ]; then echo "$id"; return 0; fi
        sleep 0.1
    done
    return 1
}

# Starts another copy of the program in $work/program with $work/tmp as its temporary folder and
# waits for its window; sets $copy_pid and $copy_win.
pw_start_copy() {
    (cd / && TMPDIR="$work/tmp" exec "$work/program/PICTOWATCH2" >>"$work/log" 2>&1) &
    copy_pid=$!
    local i
    for i in $(seq 1 200); do
        copy_win=$(xdotool search --all --onlyvisible --pid "$copy_pid" --name '^PICTOWATCH2$' \
            2>/dev/null | tail -1 || true)
        [ -n "$copy_win" ] && return 0
        sleep 0.1
    done
    pw_fail "a copy's window did not come up"
}

# Waits up to $2 seconds for the process $1 to end, looking every $3 seconds (0.1 unless
# given); sets PW_EXIT to its exit code. Returns 1, the process left running, when it does not
# end in time, so that the caller can say what it sees before it ends it.
pw_wait_end_within() {
    local pid=$1 deadline=$(($(date +%s%N) + $2 * 1000000000)) step=${3:-0.1}
    while kill -0 "$pid" 2>/dev/null; do
        [ "$(date +%s%N)" -lt "$deadline" ] || return 1
        sleep "$step"
    done
    set +e
    wait "$pid"
    PW_EXIT=$?
    set -e
}

# Waits (up to about 20 s) for the process to end; sets PW_EXIT to its exit code.
pw_wait_exit() {
    pw_wait_end_within "$1" 20 && return 0
    kill "$1" 2>/dev/null || true
    return 1
}

# Waits (up to about 10 s) until the server started in the background writes "port N" to its
# log $1; prints N.
pw_server_port() {
    local log=$1 port i
    for i in $(seq 1 100); do
        port=$(sed -n 's/.*port \([0-9]*\).*/\1/p' "$log" | head -1)
        if [ -n "$port" ]; then echo "$port"; return 0; fi
        sleep 0.1
    done
    return 1
}

# Makes the program's source folder $1 watch the PNG at http://127.0.0.1:$2/picture.png, its
# title $3 and its tab's title $4.
pw_png_source() {
    printf '[config]\nurl=http://127.0.0.1:%s/picture.png\nfiletype=.png\ntitle=%s\ntab_title=%s\n' \
        "$2" "$3" "$4" >"$work/program/PICTOWATCH2CONFIG/$1/config.ini"
}

# The window manager the program's windows are mapped under.
pw_start_window_manager() {
    openbox >/dev/null 2>&1 &
    sleep 0.3
}

# Serves the test picture served.png from $work/www with python3's HTTP server on a free port of 127.0.0.1, makes the source
# folder $1 watch its picture.png (title and tab title $2), starts the window manager and the
# program with $work/tmp as its temporary folder, and presses "Загрузить данные" for that
# entry from the keyboard, as a user would. Sets $server_pid, $pid (the program) and $win.
pw_start_and_fetch() {
    mkdir -p "$work/www"
    cp "$(dirname "${BASH_SOURCE[0]}")/served.png" "$work/www/picture.png"
    python3 -u -m http.server 0 --bind 127.0.0.1 --directory "$work/www" >"$work/server.log" 2>&1 &
    server_pid=$!
    local port
    port=$(pw_server_port "$work/server.log") || pw_fail "the local HTTP server did not start"
    pw_png_source "$1" "$port" "$2" "$2"
    pw_start_window_manager
    pw_start_program
    # Focus starts on "Загрузить данные": Tab three times reaches the list, Down selects the
    # entry, Shift+Tab three times goes back to the button, and Enter presses it.
    xdotool key --clearmodifiers Tab Tab Tab Down shift+Tab shift+Tab shift+Tab Return
}
