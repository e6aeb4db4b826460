#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Copies of the real program share one temporary folder. The first takes the usual cache folder,
# two more make private PICTOWATCH-XXXXXX folders; one of those is killed with SIGKILL, which
# skips its end. A fourth copy's start removes the killed copy's folder, and leaves the folders of
# the copies still running, another user's folder of that name, a link of that name and a file of
# that name exactly as they are. Every copy then ends with code 0 and removes its own folder.
# Usage: stale_private_folders.sh PICTOWATCH2_EXECUTABLE FALLBACK_PICTURE   (runs itself under Xvfb)
source "$(dirname "$0")/lib.sh"
if [ -z "${PW_UNDER_XVFB:-}" ]; then
    PW_UNDER_XVFB=1 exec xvfb-run -a -s "-screen 0 1280x900x24" bash "$0" "$@"
fi

pw_make_program_folder "$1" "$2" empty  # a catalogue, so no message box comes first
pw_start_window_manager
tmp=$work/tmp

# What the start must leave alone, each with a picture inside.
target=$work/target
mkdir -m 0700 "$target"
printf 'linked\n' >"$target/1.png"
ln -s "$target" "$tmp/PICTOWATCH-Linked"
printf 'a file\n' >"$tmp/PICTOWATCH-AFile1"
chmod 0700 "$tmp/PICTOWATCH-AFile1"
others=
if [ "$(id -u)" -eq 0 ]; then
    others=$tmp/PICTOWATCH-Nobody
    mkdir -m 0700 "$others"
    printf 'theirs\n' >"$others/1.png"
    chown -R 65534:65534 "$others"
fi
snapshot() {
    find "$tmp/PICTOWATCH-Linked" "$tmp/PICTOWATCH-AFile1" ${others:+"$others"} "$target" \
        -printf '%p %y %m %U %s %l\n' | sort
}
# The private folders there, owned by the running user, that are real folders.
privates() { find "$tmp" -maxdepth 1 -name 'PICTOWATCH-??????' -type d -user "$(id -u)" | sort; }

# Starts a copy that makes a private folder; sets $made to it.
start_private_copy() {
    local before
    before=$(privates)
    pw_start_copy
    made=$(comm -13 <(echo "$before") <(privates))
    [ "$(echo "$made" | grep -c .)" -eq 1 ] || pw_fail "a copy made no private folder of its own"
}

pw_start_copy
first_pid=$copy_pid first_win=$copy_win
[ -d "$tmp/PICTOWATCH" ] || pw_fail "the first copy has no usual cache folder"
start_private_copy
killed_pid=$copy_pid killed=$made
start_private_copy
running_pid=$copy_pid running_win=$copy_win running=$made
printf 'picture\n' >"$killed/1.png"
printf 'picture\n' >"$running/1.png"
[ -z "$others" ] || [ -d "$others" ] || pw_fail "a start removed another user's folder"
left_alone=$(snapshot)

kill -9 "$killed_pid"
wait "$killed_pid" 2>/dev/null || true
[ -d "$killed" ] || pw_fail "the killed copy's folder went with it; the test shows nothing"
start_private_copy
fourth_pid=$copy_pid fourth_win=$copy_win fourth=$made

[ ! -e "$killed" ] || pw_fail "the fourth copy's start left the killed copy's folder $killed"
[ -f "$running/1.png" ] || pw_fail "the fourth copy's start removed a running copy's folder"
[ -d "$tmp/PICTOWATCH" ] || pw_fail "the fourth copy's start removed the usual folder"
[ "$(snapshot)" = "$left_alone" ] || {
    diff <(echo "$left_alone") <(snapshot) >&2
    pw_fail "the fourth copy's start changed what is not its own"
}
[ "$(cat "$target/1.png")" = linked ] || pw_fail "the linked folder's picture changed"
[ -z "$others" ] || [ "$(cat "$others/1.png")" = theirs ] ||
    pw_fail "another user's folder was changed"

for copy in "$first_pid:$first_win" "$running_pid:$running_win" "$fourth_pid:$fourth_win"; do
    wmctrl -i -c "${copy#*:}" || pw_fail "cannot close a copy"
    pw_wait_exit "${copy%%:*}" || pw_fail "a copy did not end after its window was closed"
    [ "$PW_EXIT" -eq 0 ] || pw_fail "a copy's exit code is $PW_EXIT"
done
[ ! -e "$tmp/PICTOWATCH" ] && [ ! -e "$running" ] && [ ! -e "$fourth" ] ||
    pw_fail "a copy left its cache folder at its end"
[ "$(snapshot)" = "$left_alone" ] || pw_fail "an end changed what is not its own"
echo "PASS: a start removed the folder of a copy killed with SIGKILL and left running copies'," \
    "another user's${others:+ (tested)}, a link and a file of such names as they were"
