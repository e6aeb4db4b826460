#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Ends the real program while it decodes a picture that takes seconds: by closing its window, with
# SIGTERM (the end of a log-on), and by taking its display away. Each time the program must end
# within 1 second and leave no cache folder, with exit code 0 when it was asked to end.
# Usage: decode_end.sh PICTOWATCH2_EXECUTABLE FALLBACK_PICTURE   (runs itself under Xvfb)
source "$(dirname "$0")/lib.sh"
if [ -z "${PW_UNDER_XVFB:-}" ]; then
    PW_UNDER_XVFB=1 exec xvfb-run -a -s "-screen 0 1280x900x24" bash "$0" "$@"
fi

pw_make_program_folder "$1" "$2" slow
printf '[config]\nurl=http://127.0.0.1:9/slow.emf\nfiletype=.emf\ntitle=Slow\ntab_title=Slow\n' \
    >"$work/program/PICTOWATCH2CONFIG/slow/config.ini"

# An enhanced metafile of one polyline of 20,000 random points across the page, drawn with a pen
# 40 pixels wide: seconds of drawing for 80 KB.
python3 - "$work/slow.emf" <<'PY'
import random, struct, sys
random.seed(1)
def rec(kind, payload):
    return struct.pack('<II', kind, 8 + len(payload)) + payload
n = 20000
points = b''.join(struct.pack('<hh', random.randint(0, 755), random.randint(0, 566)) for _ in range(n))
records = (rec(38, struct.pack('<IIiiI', 1, 0, 40, 0, 0xFF0000)) + rec(37, struct.pack('<I', 1)) +
           rec(87, struct.pack('<4iI', 0, 0, 755, 566, n) + points))
end = struct.pack('<5I', 14, 20, 0, 0, 20)
size = 88 + len(records) + len(end)
header = (struct.pack('<II', 1, 88) + struct.pack('<8i', 0, 0, 755, 566, 0, 0, 20000, 15000) +
          struct.pack('<IIIIHHIIIiiii', 0x464D4520, 0x10000, size, 5, 8, 0, 0, 0, 0, 960, 960, 254, 254))
open(sys.argv[1], 'wb').write(header + records + end)
PY
# A TIFF of one LZMA strip of 16384 x 8192 64-bit zeros (1 GB in 156 KB): seconds of blank rows,
# read one by one.
python3 - "$work/slow.tif" <<'PY'
import lzma, struct, sys
width, height = 16384, 8192
packer = lzma.LZMACompressor(format=lzma.FORMAT_XZ, check=lzma.CHECK_NONE,
                             filters=[{'id': lzma.FILTER_LZMA2, 'preset': 0, 'dict_size': 1 << 20}])
zeros = bytes(1 << 24)
data = b''.join(packer.compress(zeros) for _ in range(width * height * 8 // len(zeros)))
data += packer.flush()
entries = [(256, 4, width), (257, 4, height), (258, 3, 64), (259, 3, 34925), (262, 3, 1),
           (273, 4, 8), (277, 3, 1), (278, 4, height), (279, 4, len(data)), (339, 3, 3)]
out = b'II*\0' + struct.pack('<I', 8 + len(data)) + data + struct.pack('<H', len(entries))
for tag, kind, value in entries:
    out += struct.pack('<HHI', tag, kind, 1)
    out += struct.pack('<HH', value, 0) if kind == 3 else struct.pack('<I', value)
open(sys.argv[1], 'wb').write(out + b'\0\0\0\0')
PY
pw_start_window_manager

cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }

# A display of this script's own for the case that takes it away (xvfb-run's own must stay up
# until it ends it): sets DISPLAY and $own_xvfb.
own_xvfb=
start_own_display() {
    exec 3>"$work/display"
    Xvfb -displayfd 3 -screen 0 1280x900x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
    own_xvfb=$!
    disown "$own_xvfb"
    trap '[ -n "$own_xvfb" ] && kill -9 "$own_xvfb" 2>/dev/null; pw_clean_up' EXIT
    local i
    for i in $(seq 1 100); do
        [ -s "$work/display" ] && break
        sleep 0.1
    done
    [ -s "$work/display" ] || pw_fail "the display's own Xvfb did not start"
    export DISPLAY=":$(head -1 "$work/display")"
}

run_case() {
    local how=$1 kind=${2:-emf} tmp="$work/tmp-$1-${2:-emf}" i
    printf '[config]\nurl=http://127.0.0.1:9/slow.%s\nfiletype=.%s\ntitle=Slow\ntab_title=Slow\n' \
        "$kind" "$kind" >"$work/program/PICTOWATCH2CONFIG/slow/config.ini"
    # The picture is in the cache already, as an earlier run left it.
    mkdir -p -m 0700 "$tmp/PICTOWATCH"
    cp "$work/slow.$kind" "$tmp/PICTOWATCH/1.$kind"
    (cd / && TMPDIR="$tmp" exec env --default-signal=TERM "$work/program/PICTOWATCH2" \
        >"$work/log" 2>&1) &
    local pid=$!
    local win
    win=$(pw_wait_window PICTOWATCH2) || pw_fail "$how ($kind): the window did not come up"
    # No window manager on the script's own display: the focus is given directly.
    if [ "$how" = display ]; then
        xdotool windowfocus --sync "$win"
    else
        xdotool windowactivate --sync "$win"
    fi
    sleep 0.3
    # Focus starts on "Загрузить данные": down to the list and select the slow entry.
    xdotool key --clearmodifiers Tab Tab Tab Down
    # The decode is under way when the program spends its time on the processor.
    local before
    before=$(cpu_ticks "$pid")
    sleep 0.4
    [ $(($(cpu_ticks "$pid") - before)) -ge 20 ] || pw_fail "$how ($kind): no decode under way"
    local start
    start=$(date +%s%N)
    case "$how" in
        close) wmctrl -c PICTOWATCH2 || pw_fail "cannot close the window" ;;
        SIGTERM) kill -s TERM "$pid" ;;
        # The X server killed under the program, as a log-off takes it away.
        display)
            kill -9 "$own_xvfb"
            own_xvfb=
            ;;
    esac
    if ! pw_wait_end_within "$pid" 2 0.02; then
        kill -9 "$pid"
        pw_fail "$how ($kind): still running 2 s after it was asked to end"
    fi
    local took=$((($(date +%s%N) - start) / 1000000))
    [ "$PW_EXIT" -eq 0 ] || [ "$how" = display ] || pw_fail "$how ($kind): exit code $PW_EXIT"
    [ "$took" -le 1000 ] || pw_fail "$how ($kind): ended $took ms after it was asked to, not within 1 s"
    [ ! -e "$tmp/PICTOWATCH" ] || pw_fail "$how ($kind): cache folder left behind"
    echo "ok: $how during a decode of the $kind file, ended after $took ms"
}

run_case close
run_case SIGTERM
run_case close tif
run_case SIGTERM tif
start_own_display
run_case display
echo "PASS: closing the window, SIGTERM and a lost display during a decode end the program within 1 s"
