#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs clang-tidy with the checks of the root .clang-tidy over the program, its tests, fuzz
# targets and benchmarks, prints each finding once, and ends with the count per folder. Exits 1
# when there is a finding (a file clang cannot compile counts as one), else 0.
#
#   scripts/tidy.sh [FOLDER...]      say `scripts/tidy.sh`, or `scripts/tidy.sh net platform`
#
# It installs clang-tidy when missing, and configures (does not build) a build folder of its own
# for its compile_commands.json, without precompiled headers: clang cannot read GCC's, and a
# file must include what it uses without them.
#   PW_TIDY_BUILD   that build folder (default build/tidy in the source tree)
#   PW_TIDY_JOBS    files checked at once (default half the cores)
set -uo pipefail
cd "$(dirname "$0")/.." || exit 2
root=$PWD

source scripts/ensure-packages.sh
PW_PACKAGES+=(clang-tidy)
pw_ensure_packages || exit 2

folders=(app viewer catalogue cache net platform pictures tests fuzz bench)
[ $# -gt 0 ] && folders=("${@%/}")
for folder in "${folders[@]}"; do
    [ -d "$folder" ] || { echo "scripts/tidy.sh: no folder $folder" >&2; exit 2; }
done
pattern="^$root/($(IFS='|'; echo "${folders[*]}"))/"

build=${PW_TIDY_BUILD:-build/tidy}
cores=$(nproc)
jobs=${PW_TIDY_JOBS:-$((cores / 2 > 0 ? cores / 2 : 1))}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_EXPORT_COMPILE_COMMANDS=ON \
    -DCMAKE_DISABLE_PRECOMPILE_HEADERS=ON -DPW_BENCH=ON -DPW_FUZZ_REPLAY=ON >/dev/null || exit 2

log=$build/tidy.log
echo "clang-tidy over ${folders[*]} ($jobs at once; the whole output is in $log)"
# GCC's warning options that clang does not know are no findings.
run-clang-tidy-14 -p "$build" -j "$jobs" -quiet -header-filter="$pattern" \
    -extra-arg=-Wno-unknown-warning-option "$pattern" >"$log" 2>&1
findings=$(sed 's/\x1b\[[0-9;]*m//g' "$log" | grep -E "^$root/[^:]+:[0-9]+:[0-9]+: (warning|error):" |
    grep -E "$pattern" | sed "s|^$root/||" | sort -u)
if [ -z "$findings" ]; then
    echo "no findings"
    exit 0
fi
echo "$findings"
echo
echo "findings per folder:"
echo "$findings" | sed -E 's#^((tests|pictures)/[^/:]+)/.*#\1#; t; s#^([^/:]+)[/:].*#\1#' | sort | uniq -c
exit 1
