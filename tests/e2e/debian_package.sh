#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Makes the Debian package of the build with cpack and checks it as a Debian packager would:
# lintian --pedantic reports no error and no warning; the package holds the program folder, the
# link in bin/, the menu entry, the copyright file, the changelog and the manual page; its
# maintainer is a name with an address and its dependencies come from the executable's
# libraries; the packaged executable carries the hardening flags (when the build has them) and
# answers --version and --help without a display.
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
version=$(dpkg-deb -f "$deb" Version)

# lintian: errors and warnings fail; infos, pedantic and experimental tags and overrides are shown.
lintian --pedantic --display-info --display-experimental --show-overrides --tag-display-limit 0 "$deb" >"$work/lintian.log" 2>"$work/lintian.err" ||
    [ -s "$work/lintian.log" ] || { cat "$work/lintian.err"; pw_fail "lintian did not run"; }
sed 's/^/    lintian: /' "$work/lintian.log"
if grep -q '^[EW]: ' "$work/lintian.log"; then
    pw_fail "lintian reports $(grep -c '^E: ' "$work/lintian.log") errors and $(grep -c '^W: ' "$work/lintian.log") warnings"
fi

maintainer=$(dpkg-deb -f "$deb" Maintainer)
[[ "$maintainer" =~ ^[^\<\>]+\ \<[^@\<\>\ ]+@[^@\<\>\ ]+\>$ ]] || pw_fail "the maintainer is not Name <address>: $maintainer"
dpkg-deb -f "$deb" Description | awk 'length > 80 { exit 1 }' || pw_fail "a line of the description is over 80 characters"

depends=$(dpkg-deb -f "$deb" Depends)
names=$(tr ',' '\n' <<<"$depends" | awk '{print $1}')
for package in libqt6widgets6 libcurl4 libjpeg62-turbo libtiff6 qt6-qpa-plugins hicolor-icon-theme; do
    grep -qxF "$package" <<<"$names" || pw_fail "the package does not depend on $package: $depends"
done
recommends=$(dpkg-deb -f "$deb" Recommends)
grep -qw fonts-liberation2 <<<"$recommends" || pw_fail "the package does not recommend fonts-liberation2: $recommends"
dpkg-deb -c "$deb" >"$work/contents"
for path in ./usr/lib/pictowatch2/PICTOWATCH2 ./usr/lib/pictowatch2/l0.JPG ./usr/lib/pictowatch2/PICTOWATCH2CONFIG/ \
    ./usr/share/applications/org.pictowatch2.pictowatch2.desktop ./usr/share/metainfo/org.pictowatch2.pictowatch2.metainfo.xml \
    ./usr/share/icons/hicolor/scalable/apps/pictowatch2.svg ./usr/share/icons/hicolor/48x48/apps/pictowatch2.png \
    ./usr/share/doc/pictowatch2/copyright ./usr/share/doc/pictowatch2/changelog.gz ./usr/share/man/man1/pictowatch2.1.gz; do
    awk '{print $6}' "$work/contents" | grep -qxF "$path" || pw_fail "the package lacks $path"
done
grep -q ' ./usr/bin/pictowatch2 -> ../lib/pictowatch2/PICTOWATCH2$' "$work/contents" ||
    pw_fail "the package lacks the link usr/bin/pictowatch2"

root=$work/root
dpkg-deb -x "$deb" "$root"
doc=$root/usr/share/doc/pictowatch2

# The copyright file: machine-readable, the program's own licence in full, and the licences of
# the libraries it links.
copyright=$doc/copyright
head -1 "$copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
    pw_fail "the copyright file is not in the machine-readable format"
grep -qx 'License: Expat' "$copyright" && grep -q 'Permission is hereby granted' "$copyright" ||
    pw_fail "the copyright file lacks the Expat licence's text"
for library in 'Qt 6' libcurl libjpeg-turbo libpng giflib libtiff zlib; do
    grep -q "^  $library (" "$copyright" || pw_fail "the copyright file does not name the licence of $library"
done

# The changelog: a Debian changelog whose latest entry is this version, by the maintainer.
changelog=$(gzip -dc "$doc/changelog.gz") || pw_fail "changelog.gz is not gzip"
head -1 <<<"$changelog" | grep -qF "pictowatch2 ($version) " || pw_fail "the changelog's latest entry is not $version"
grep -qF -- " -- $maintainer  " <<<"$changelog" || pw_fail "the changelog's entry is not signed by the maintainer"

# The manual page: renders without a warning and has the sections a user looks for.
man=$root/usr/share/man/man1/pictowatch2.1.gz
LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$man" >"$work/man.txt" 2>"$work/man.err" ||
    { cat "$work/man.err"; pw_fail "man cannot render the manual page"; }
[ ! -s "$work/man.err" ] || { cat "$work/man.err"; pw_fail "the manual page renders with warnings"; }
for section in NAME SYNOPSIS DESCRIPTION OPTIONS FILES ENVIRONMENT 'EXIT STATUS'; do
    grep -qx "$section" "$work/man.txt" || pw_fail "the manual page has no section $section"
done
grep -q '^ *pictowatch2 - ' "$work/man.txt" || pw_fail "the manual page's NAME is not pictowatch2"
grep -q 'TMPDIR' "$work/man.txt" || pw_fail "the manual page does not explain TMPDIR"

# Hardening, read from the packaged executable.
program=$root/usr/lib/pictowatch2/PICTOWATCH2
hardening=checked
if grep -qx 'PW_HARDENING:BOOL=ON' "$build/CMakeCache.txt"; then
    readelf -hW "$program" | grep -q 'Type: *DYN' || pw_fail "the executable is not position-independent"
    readelf -dW "$program" >"$work/dynamic"
    grep -q 'FLAGS_1.*PIE' "$work/dynamic" || pw_fail "the executable is not marked PIE"
    grep -Eq '\(FLAGS\).*BIND_NOW|FLAGS_1.*NOW' "$work/dynamic" || pw_fail "the executable is not bound at start (BIND_NOW)"
    readelf -lW "$program" | grep -q GNU_RELRO || pw_fail "the executable has no read-only relocations (RELRO)"
    readelf --dyn-syms -W "$program" >"$work/symbols"
    grep -q ' __stack_chk_fail' "$work/symbols" || pw_fail "the executable has no stack protector"
    grep -Eq ' __[a-z]+_chk(@|$)' "$work/symbols" || pw_fail "the executable calls no fortified function (_FORTIFY_SOURCE)"
    ! readelf -SW "$program" | grep -q ' \.comment ' || pw_fail "the packaged executable keeps its .comment section"
else
    hardening="not checked (a sanitizer build goes without the hardening flags)"
fi

# --version and --help are answered before Qt looks for a display; anything else is refused.
nodisplay=(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM)
out=$("${nodisplay[@]}" "$program" --version) || pw_fail "--version without a display exits with $?"
[ "$out" = "PICTOWATCH2 $version" ] || pw_fail "--version prints '$out'"
out=$("${nodisplay[@]}" "$program" --help) || pw_fail "--help without a display exits with $?"
grep -q '^Usage: .*--help.*--version' <<<"$out" || pw_fail "--help prints no usage: $out"
set +e
out=$("${nodisplay[@]}" "$program" --no-such-option 2>"$work/refused")
status=$?
set -e
[ "$status" -eq 2 ] || pw_fail "an unknown argument exits with $status, not 2"
[ -z "$out" ] && grep -q '^Usage: ' "$work/refused" || pw_fail "an unknown argument gets no usage on stderr"

echo "PASS: $(basename "$deb"): lintian $(grep -c '^[EW]: ' "$work/lintian.log") errors and warnings," \
    "$(grep -c '^[IPX]: ' "$work/lintian.log") infos, pedantic or experimental tags, $(grep -c '^O: ' "$work/lintian.log") overrides;" \
    "copyright, changelog and manual page in place; hardening $hardening; --version and --help" \
    "without a display; depends on: $depends"
