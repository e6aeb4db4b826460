#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Makes the Debian package of the build with cpack and checks what it holds: the program folder,
# the link in bin/, the menu entry, and dependencies that come from the executable's libraries.
# Usage: debian_package.sh PICTOWATCH2_EXECUTABLE FALLBACK_PICTURE BUILD_DIR
set -euo pipefail
source "$(dirname "$0")/lib.sh"
build=${3:?the build folder is the third argument}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log"; pw_fail "cpack failed"; }
debs=("$work"/pictowatch2_*.deb)
[ -f "${debs[0]}" ] || pw_fail "no pictowatch2_*.deb made"
deb=${debs[0]}

depends=$(dpkg-deb -f "$deb" Depends)
names=$(tr ',' '\n' <<<"$depends" | awk '{print $1}')
for package in libqt6widgets6 libcurl4 libjpeg62-turbo libtiff6 qt6-qpa-plugins; do
    grep -qxF "$package" <<<"$names" || pw_fail "the package does not depend on $package: $depends"
done
dpkg-deb -c "$deb" >"$work/contents"
for path in ./usr/lib/pictowatch2/PICTOWATCH2 ./usr/lib/pictowatch2/l0.JPG ./usr/lib/pictowatch2/PICTOWATCH2CONFIG/ \
    ./usr/share/applications/org.pictowatch2.pictowatch2.desktop ./usr/share/metainfo/org.pictowatch2.pictowatch2.metainfo.xml \
    ./usr/share/icons/hicolor/scalable/apps/pictowatch2.svg ./usr/share/icons/hicolor/48x48/apps/pictowatch2.png; do
    awk '{print $6}' "$work/contents" | grep -qxF "$path" || pw_fail "the package lacks $path"
done
grep -q ' ./usr/bin/pictowatch2 -> ../lib/pictowatch2/PICTOWATCH2$' "$work/contents" ||
    pw_fail "the package lacks the link usr/bin/pictowatch2"
echo "PASS: $(basename "$deb") holds the program folder, the link, the menu entry; depends on: $depends"
