#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The window's frame as the window manager is asked for it, read with xprop under openbox: a
# fixed-size dialog frame with a title, the system menu and the close box, and neither a
# minimise nor a maximise box (the Motif hints GNOME's and KDE's window managers follow); openbox
# grants neither resizing nor maximising. Then an exception report with a short text (a broken
# JPEG, "JPEG error #53.") shows its whole title: its title's text is as wide on screen as the
# main window's. PW_SCREENSHOT names a file to keep the report's picture in.
# Usage: frame_hints.sh PICTOWATCH2_EXECUTABLE FALLBACK_PICTURE   (runs itself under Xvfb)
if [ -z "${PW_UNDER_XVFB:-}" ]; then
    PW_UNDER_XVFB=1 exec xvfb-run -a -s "-screen 0 1280x900x24" bash "$0" "$@"
fi
source "$(dirname "$0")/lib.sh"

pw_make_program_folder "$1" "$2" broken
printf '[config]\nfiletype=.jpg\ntab_title=Broken\n' >"$work/program/PICTOWATCH2CONFIG/broken/config.ini"
# A cache folder left by an earlier run is used as it is: entry 1's picture is a broken JPEG.
mkdir -m 700 "$work/tmp/PICTOWATCH"
printf 'not a JPEG' >"$work/tmp/PICTOWATCH/1.jpg"

pw_start_window_manager
pw_start_program

# _MOTIF_WM_HINTS: flags, functions, decorations (Motif's bits).
read -r flags functions decorations _ < <(xprop -id "$win" _MOTIF_WM_HINTS | sed 's/.*= //; s/,/ /g')
(( flags & 1 && flags & 2 )) || pw_fail "the Motif hints name no functions and decorations: $flags"
(( functions & 0x20 )) || pw_fail "the Motif hints offer no close ($functions)"
(( !(functions & 0x01) && !(functions & 0x08) && !(functions & 0x10) )) ||
    pw_fail "the Motif hints offer minimise or maximise ($functions)"
(( decorations & 0x08 && decorations & 0x10 )) || pw_fail "the Motif hints ask for no title or no system menu ($decorations)"
(( !(decorations & 0x01) && !(decorations & 0x20) && !(decorations & 0x40) )) ||
    pw_fail "the Motif hints ask for a minimise or maximise box ($decorations)"
xprop -id "$win" _NET_WM_WINDOW_TYPE | grep -q '= _NET_WM_WINDOW_TYPE_DIALOG' ||
    pw_fail "the window is not a dialog: $(xprop -id "$win" _NET_WM_WINDOW_TYPE)"
hints=$(xprop -id "$win" WM_NORMAL_HINTS)
min=$(sed -n 's/.*minimum size: \([0-9]* by [0-9]*\).*/\1/p' <<<"$hints")
max=$(sed -n 's/.*maximum size: \([0-9]* by [0-9]*\).*/\1/p' <<<"$hints")
[ -n "$min" ] && [ "$min" = "$max" ] || pw_fail "the window's size is not fixed: $hints"
# What openbox grants. It offers minimising whatever a window asks (it reads only resizing and
# moving from the Motif hints), so that action is not checked here.
actions=$(xprop -id "$win" _NET_WM_ALLOWED_ACTIONS)
grep -q '_NET_WM_ACTION_CLOSE' <<<"$actions" || pw_fail "no close: $actions"
! grep -Eq '_NET_WM_ACTION_(RESIZE|MAXIMIZE_HORZ|MAXIMIZE_VERT)' <<<"$actions" ||
    pw_fail "the window may be resized or maximised: $actions"

# The client area's place and size on the screen: X, Y, WIDTH, HEIGHT.
client_geometry() {
    local info
    info=$(xwininfo -id "$1")
    X=$(awk '/Absolute upper-left X/{print $4}' <<<"$info")
    Y=$(awk '/Absolute upper-left Y/{print $4}' <<<"$info")
    WIDTH=$(awk '/^ *Width:/{print $2}' <<<"$info")
    HEIGHT=$(awk '/^ *Height:/{print $2}' <<<"$info")
}

# The width of the title's white text in the middle of an active frame's title bar, between the
# frame's icon and its buttons.
title_text_width() {
    local id=$1 shot=$work/title-$1.png top
    client_geometry "$id"
    top=$(xprop -id "$id" _NET_FRAME_EXTENTS | sed 's/.*= //; s/,/ /g' | awk '{print $3}')
    import -window root -crop "$((WIDTH - 78))x$((top - 6))+$((X + 22))+$((Y - top + 3))" +repage "$shot"
    convert "$shot" -threshold 85% -trim -format '%w' info: 2>/dev/null
}
main_title=$(title_text_width "$win")
[ "${main_title:-0}" -gt 40 ] || pw_fail "cannot read the main window's title ($main_title pixels)"

# Tab three times reaches the list; Down selects the broken entry, whose picture is reported.
xdotool key --clearmodifiers Tab Tab Tab Down
report=
for i in $(seq 1 100); do
    report=$(xdotool search --onlyvisible --name '^PICTOWATCH2$' | grep -vx "$win" | tail -1 || true)
    [ -n "$report" ] && break
    sleep 0.1
done
[ -n "$report" ] || pw_fail "no exception report came up"
sleep 0.5
client_geometry "$report"
[ "$(xdotool getactivewindow)" = "$report" ] || pw_fail "the report is not the active window"
report_title=$(title_text_width "$report")
[ "${report_title:-0}" -ge "$((main_title - 2))" ] ||
    pw_fail "the report's title is cut: $report_title pixels of text against the main window's $main_title"
if [ -n "${PW_SCREENSHOT:-}" ]; then
    top=$(xprop -id "$report" _NET_FRAME_EXTENTS | sed 's/.*= //; s/,/ /g' | awk '{print $3}')
    import -window root -crop "$((WIDTH + 2))x$((HEIGHT + top + 1))+$((X - 1))+$((Y - top))" +repage "$PW_SCREENSHOT"
fi
xdotool key --clearmodifiers Return
sleep 0.3
wmctrl -c PICTOWATCH2 || pw_fail "cannot close the window"
pw_wait_exit "$pid" || pw_fail "the program did not end"
[ "$PW_EXIT" -eq 0 ] || pw_fail "exit code $PW_EXIT"
echo "PASS: a fixed dialog frame with title, system menu and close box only asked for" \
    "(Motif functions $functions, decorations $decorations; openbox grants no resize or maximise);" \
    "the report of a short text shows its whole title ($report_title of $main_title pixels)"
