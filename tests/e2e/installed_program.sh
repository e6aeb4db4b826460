#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the build into a fresh prefix, checks the installed layout (the program folder, the
# launcher link, the menu entry, the icons, the metainfo), starts the program the way the menu
# entry does (its Exec line, through the link in bin/), closes the window as a user would, and
# checks the exit code and that the cache is gone. The window's class must be the one the menu
# entry names.
# Usage: installed_program.sh PICTOWATCH2_EXECUTABLE FALLBACK_PICTURE BUILD_DIR   (runs itself under Xvfb)
source "$(dirname "$0")/lib.sh"
if [ -z "${PW_UNDER_XVFB:-}" ]; then
    PW_UNDER_XVFB=1 exec xvfb-run -a -s "-screen 0 1280x900x24" bash "$0" "$@"
fi
build=${3:?the build folder is the third argument}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
mkdir -p "$work/tmp"
cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 || { cat "$work/install.log"; pw_fail "cmake --install failed"; }

program=$prefix/lib/pictowatch2
[ -x "$program/PICTOWATCH2" ] || pw_fail "no executable in $program"
cmp -s "$2" "$program/l0.JPG" || pw_fail "l0.JPG is not beside the executable"
[ -d "$program/PICTOWATCH2CONFIG" ] && [ -z "$(ls -A "$program/PICTOWATCH2CONFIG")" ] ||
    pw_fail "no empty PICTOWATCH2CONFIG beside the executable"
[ -L "$prefix/bin/pictowatch2" ] && [ "$(readlink -f "$prefix/bin/pictowatch2")" = "$(readlink -f "$program/PICTOWATCH2")" ] ||
    pw_fail "bin/pictowatch2 is not a link to the executable"
desktop=$prefix/share/applications/org.pictowatch2.pictowatch2.desktop
[ -f "$desktop" ] || pw_fail "no menu entry"
[ -f "$prefix/share/metainfo/org.pictowatch2.pictowatch2.metainfo.xml" ] || pw_fail "no metainfo"
icon=$(sed -n 's/^Icon=//p' "$desktop")
for size in 16x16 24x24 32x32 48x48; do
    identify -format '%wx%h' "$prefix/share/icons/hicolor/$size/apps/$icon.png" | grep -qx "$size" ||
        pw_fail "no $size icon named $icon"
done
[ -f "$prefix/share/icons/hicolor/scalable/apps/$icon.svg" ] || pw_fail "no scalable icon named $icon"
# The validators take milliseconds; they run where they are installed.
if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$desktop" || pw_fail "the menu entry does not validate"
fi
if command -v appstreamcli >/dev/null; then
    appstreamcli validate --no-net "$prefix/share/metainfo/org.pictowatch2.pictowatch2.metainfo.xml" >"$work/as.log" 2>&1 ||
        { cat "$work/as.log"; pw_fail "the metainfo does not validate"; }
fi

# Started through the link, the program must still take its catalogue from its own folder: a
# missing-folder message (or a PICTOWATCH2CONFIG created in bin/) would show it looked beside the
# link. The folder is empty, so the main window comes up at once.
exec_line=$(sed -n 's/^Exec=//p' "$desktop")
openbox >/dev/null 2>&1 &
sleep 0.3
(cd / && PATH="$prefix/bin:$PATH" TMPDIR="$work/tmp" exec $exec_line >"$work/log" 2>&1) &
pid=$!
win=$(pw_wait_window PICTOWATCH2) || pw_fail "no window came up"
for i in $(seq 1 50); do
    [ "$(xwininfo -id "$win" | awk '/Width/{print $2}')" -gt 400 ] && break
    sleep 0.1
done
[ "$(xwininfo -id "$win" | awk '/Width/{print $2}')" -gt 400 ] || pw_fail "the first window is not the main window"
[ -d "$work/tmp/PICTOWATCH" ] || pw_fail "cache folder not created at start"
[ ! -e "$prefix/bin/PICTOWATCH2CONFIG" ] || pw_fail "the program looked for its catalogue beside the link"
# Docks tie the window to its menu entry by the window's class.
wm_class=$(xprop -id "$win" WM_CLASS | sed -n 's/^WM_CLASS(STRING) = "[^"]*", "\([^"]*\)"$/\1/p')
startup_class=$(sed -n 's/^StartupWMClass=//p' "$desktop")
[ -n "$wm_class" ] && [ "$wm_class" = "$startup_class" ] ||
    pw_fail "the window's class '$wm_class' is not the menu entry's StartupWMClass '$startup_class'"
wmctrl -c PICTOWATCH2 || pw_fail "cannot close the window"

pw_wait_exit "$pid" || pw_fail "program did not end after its window was closed"
[ "$PW_EXIT" -eq 0 ] || { cat "$work/log"; pw_fail "exit code $PW_EXIT"; }
[ ! -e "$work/tmp/PICTOWATCH" ] || pw_fail "cache folder left behind"
echo "PASS: installed, started from the menu entry's command through bin/, closed with exit code 0 and removed its cache"
