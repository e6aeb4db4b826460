#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Lays out a ready program folder: the executable with the fallback picture l0.JPG beside it.
# Usage: layout-program-folder.sh BUILD_DIR PROGRAM_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$2"
cp "$1/app/PICTOWATCH2" "$2/PICTOWATCH2"
cp "$here/resources/l0.JPG" "$2/l0.JPG"
