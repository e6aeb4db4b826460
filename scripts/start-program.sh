#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Starts the program of a laid-out program folder from inside it. Without a display it starts it
# under Xvfb (a virtual screen) with openbox, once openbox is ready.
# Usage: start-program.sh PROGRAM_DIR
set -euo pipefail
scripts=$(cd "$(dirname "$0")" && pwd)
cd "${1:?the program folder is the argument}"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "No display found: starting PICTOWATCH2 under Xvfb (a virtual screen) with openbox."
    exec xvfb-run -a -s "-screen 0 1280x900x24" "$scripts/start-under-window-manager.sh" ./PICTOWATCH2
fi
exec ./PICTOWATCH2
