#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds PICTOWATCH2 (Release), lays out a program folder under build/program (with an example
# source the first time) and starts it; without a display, under Xvfb with openbox.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/ensure-packages.sh
pw_ensure_packages

cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DPW_TESTS=OFF -DPW_BENCH=OFF -DPW_WERROR=ON >/dev/null
cmake --build build/release --target PICTOWATCH2
scripts/layout-program-folder.sh build/release build/program
exec scripts/start-program.sh build/program
