#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Lays out a ready program folder: the executable with the fallback picture l0.JPG beside it, and
# a catalogue PICTOWATCH2CONFIG holding one example source whose config.ini explains each key.
# A catalogue that is already there is left as it is, with the sources the user gave it.
# Usage: layout-program-folder.sh BUILD_DIR PROGRAM_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$2"
cp "$1/app/PICTOWATCH2" "$2/PICTOWATCH2"
cp "$here/resources/l0.JPG" "$2/l0.JPG"
# A link counts as there even when it leads nowhere: the program takes such a link for a missing
# catalogue, and nothing is made through it.
{ [ -e "$2/PICTOWATCH2CONFIG" ] || [ -L "$2/PICTOWATCH2CONFIG" ]; } && exit 0
mkdir -p "$2/PICTOWATCH2CONFIG/example"
# The example is the one the program makes in the catalogue of a user of an installed copy.
cp "$here/resources/example-config.ini" "$2/PICTOWATCH2CONFIG/example/config.ini"
