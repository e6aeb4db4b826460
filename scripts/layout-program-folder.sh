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
cat >"$2/PICTOWATCH2CONFIG/example/config.ini" <<'INI'
; An example picture source. Every subfolder of PICTOWATCH2CONFIG that holds a config.ini is
; one entry in the list, in the order of the subfolders' names: copy this folder under another
; name to add a source, remove a folder to take its source away. Changes show at the next start.
;
; Lines starting with ";" are comments; a ";" after a value is part of the value. Blanks around
; keys and values are ignored, and one pair of quotes around a value is removed. A key that is
; left out takes the default named below; a key with nothing after "=" is empty.
[config]

; url: the picture's address. Plain http:// only: https:// addresses fail. Put the address of a
; picture that changes here, such as a webcam's or a weather map's (default: http://example.com).
url=http://example.com/pictures/today.jpg

; filetype: the picture's extension with its dot, such as .jpg, .png, .gif or .bmp. It names the
; cached file and picks the reader (default: .jpg).
filetype=.jpg

; title: the text above the picture (default: text).
title=Example: a picture of the day

; opisatie: the description shown below the list (default: opisanie).
opisatie=An example source: edit PICTOWATCH2CONFIG/example/config.ini beside the program to watch a picture of your own.

; tab_title: the entry's text in the list (default: Null).
tab_title=Example
INI
