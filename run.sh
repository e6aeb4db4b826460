#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds PICTOWATCH2 (Release), lays out a program folder under build/program and starts it.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/ensure-packages.sh
pw_ensure_packages

cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DPW_TESTS=OFF -DPW_BENCH=OFF -DPW_WERROR=ON >/dev/null
cmake --build build/release --target PICTOWATCH2
scripts/layout-program-folder.sh build/release build/program

cd build/program
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "No display found: starting PICTOWATCH2 under Xvfb (a virtual screen) with openbox."
    exec xvfb-run -a -s "-screen 0 1280x900x24" sh -c 'openbox >/dev/null 2>&1 & exec ./PICTOWATCH2'
fi
exec ./PICTOWATCH2
