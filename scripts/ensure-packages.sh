#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the Debian packages the build, the program and the tests need, when any is missing.
# As root it runs apt-get; otherwise it prints the one command to run and stops.

PW_PACKAGES=(
    cmake ninja-build g++ pkg-config
    qt6-base-dev
    libcurl4-openssl-dev libjpeg62-turbo-dev libpng-dev zlib1g-dev libgif-dev libtiff-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    xvfb xauth openbox xdotool wmctrl x11-utils imagemagick procps
    fonts-dejavu-core python3 curl
    fonts-liberation2
    dbus-daemon at-spi2-core python3-pyatspi gir1.2-atspi-2.0
    xclip
    dpkg-dev file desktop-file-utils appstream lintian
    iproute2 binutils man-db python3-gi
    passwd util-linux
)

pw_ensure_packages() {
    local missing=()
    local p
    for p in "${PW_PACKAGES[@]}"; do
        if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
            missing+=("$p")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    if [ "$(id -u)" -eq 0 ]; then
        echo "Installing: ${missing[*]}"
        apt-get update -qq &&
            DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null ||
            { echo "apt-get install failed" >&2; return 1; }
    else
        # Minimal Debian has no sudo: the command is given as root runs it (su -, or sudo where set up).
        echo "Some packages are missing. Run this once as root, then start again:"
        echo "  apt-get update && apt-get install -y --no-install-recommends ${missing[*]}"
        return 1
    fi
}
