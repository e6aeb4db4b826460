#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the fuzz targets with clang (libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer) and
# runs each for MINUTES, several at once, with the tests' leak suppressions. The growing corpora
# and every crashing input are kept outside the source tree. Ends with a table: target, runs,
# coverage and findings, followed by the paths of the inputs that failed.
#
# Usage: scripts/fuzz.sh [MINUTES] [TARGET...]      MINUTES defaults to 15; TARGET is a name such
#        as bmp or fuzz_bmp (see fuzz/*_fuzz.cpp); without one, every target runs.
# Environment:
#   PW_FUZZ_DIR       corpora, logs and findings (default ${XDG_CACHE_HOME:-~/.cache}/pictowatch2-fuzz)
#   PW_FUZZ_JOBS      targets fuzzed at once (default half the cores)
#   PW_FUZZ_BUILD     the build folder (default build/fuzz in the source tree); like PW_FUZZ_DIR,
#                     absolute or relative to the folder the script is started from
#   PW_BUILD_JOBS     compile jobs (default all cores)
#   PW_FUZZ_TIMEOUT   seconds one input may take before it counts as a hang (default 10)
#   PW_FUZZ_MALLOC_MB the largest single allocation before it is a finding (default 512); the
#                     memory limit of a target is four times as much
#   PW_FUZZ_PICTURE_MB the largest picture the full-size readers may allocate (default 256, see
#                     below; 0 for none)
#   PW_FUZZ_RESTARTS  how often a target is started again after a finding (default 5); the same
#                     fault tends to come back, so a few are enough to get past a shallow one
# Exit code: 0 without findings, 1 with findings or when a target did not start or ran no input
# (the table says which), 2 when the build or the arguments fail.
set -uo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
# Folders given relative to where the script is started from, before it moves to the source tree.
absolute() { case $1 in /*) echo "$1" ;; *) echo "$PWD/$1" ;; esac; }
build=$(absolute "${PW_FUZZ_BUILD:-$here/build/fuzz}")
work=$(absolute "${PW_FUZZ_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/pictowatch2-fuzz}")
cd "$here" || exit 2

minutes=${1:-15}
[ $# -gt 0 ] && shift
if ! [[ "$minutes" =~ ^[1-9][0-9]*$ ]]; then
    echo "usage: scripts/fuzz.sh [MINUTES] [TARGET...]   (MINUTES is a whole number above 0)" >&2
    exit 2
fi

source scripts/ensure-packages.sh
PW_PACKAGES+=(clang libclang-rt-14-dev)
pw_ensure_packages || exit 2

cores=$(nproc)
jobs=${PW_FUZZ_JOBS:-$((cores / 2 > 0 ? cores / 2 : 1))}
timeout=${PW_FUZZ_TIMEOUT:-10}
restarts=${PW_FUZZ_RESTARTS:-5}

all=()
for source in fuzz/*_fuzz.cpp; do
    name=${source#fuzz/}
    all+=("${name%_fuzz.cpp}")
done
targets=()
if [ $# -eq 0 ]; then
    targets=("${all[@]}")
else
    for arg in "$@"; do
        name=${arg#fuzz_}
        if [ ! -f "fuzz/${name}_fuzz.cpp" ]; then
            echo "unknown fuzz target: $arg (known: ${all[*]})" >&2
            exit 2
        fi
        targets+=("$name")
    done
fi

# The targets that run slowest per input go first (measured: Photo CD about 100 inputs a second,
# Paint Shop Pro, bitmaps, JPEG, DIB and GIF a few hundred, the metafiles about a thousand, most
# others tens of thousands), so that the slow ones start on a fresh corpus in every run.
slow_first=(pcd psp bmp jpeg dib gif emf picture_file wmf)
order=()
for name in "${slow_first[@]}"; do
    for t in "${targets[@]}"; do [ "$t" = "$name" ] && order+=("$t"); done
done
for t in "${targets[@]}"; do
    [[ " ${slow_first[*]} " == *" $t "* ]] || order+=("$t")
done

# The readers of these targets decode at full size, and a picture may by design be as large as
# the pixel cap (2^28 pixels, 1 GiB): a 300-byte bitmap may ask for that much. Filling such
# pictures was most of the time of these targets (bitmaps ran at 38 inputs a second, GIF at 187),
# so for them a malloc above PW_FUZZ_PICTURE_MB fails here as if memory had run out (the readers
# and libraries must then report an error, which is worth fuzzing too), and a new above it is a
# finding. Bitmaps then run at about 600 inputs a second and reach more code in the same time.
# PW_FUZZ_PICTURE_MB=0 decodes every picture up to the cap. The other targets decode into a
# small box or parse text, so any allocation above -malloc_limit_mb there is a finding.
full_size=" autodesk bmp cut dib eps gif ico jpeg pcd pcx png pnm psd psp rla sgi tga tiff "
picture_mb=${PW_FUZZ_PICTURE_MB:-256}
malloc_mb=${PW_FUZZ_MALLOC_MB:-512}
asan_options() {
    local options=detect_leaks=1
    if [[ "$full_size" == *" $1 "* ]] && [ "$picture_mb" -gt 0 ]; then
        options+=":allocator_may_return_null=1:max_allocation_size_mb=$picture_mb"
    fi
    echo "$options"
}

echo "== building ${#order[@]} fuzz targets with clang in $build =="
cmake -S . -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE= \
    "-DCMAKE_CXX_FLAGS=-O2 -g" -DPW_FUZZ=ON -DPW_SANITIZE=ON -DPW_TESTS=ON -DPW_BENCH=OFF \
    -DPW_WERROR=ON >/dev/null || exit 2
cmake --build "$build" -j "${PW_BUILD_JOBS:-$cores}" --target "${order[@]/#/fuzz_}" || exit 2

mkdir -p "$work" || exit 2
exec 9>"$work/lock"
if ! flock -n 9; then
    echo "another scripts/fuzz.sh is using $work; set PW_FUZZ_DIR to run a second one" >&2
    exit 2
fi
run="$work/runs/$(date +%Y%m%d-%H%M%S)"
mkdir -p "$run"
echo "== fuzzing ${#order[@]} targets for $minutes min each, $jobs at a time =="
echo "   corpora: $work/corpus/<target>   this run: $run"

export LSAN_OPTIONS="suppressions=$here/tests/lsan.supp"
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export QT_QPA_PLATFORM=offscreen

# Runs one target until its time is used up, starting it again after a finding (libFuzzer stops
# at the first one). Writes "runs coverage findings seconds problem" to $run/<target>.result,
# where problem is empty unless the target did not start, ended without a finding or ran no input.
fuzz_one() {
    local name=$1 binary="$build/fuzz/fuzz_$1"
    local corpus="$work/corpus/$name" findings="$run/findings/$name"
    local log="$run/$name.log" started=$SECONDS deadline=$((SECONDS + minutes * 60))
    local starts=0 left status before problem=
    mkdir -p "$corpus" "$findings"
    : >"$log"
    if [ ! -x "$binary" ]; then
        echo "$binary: no such program" >>"$log"
        echo "0 0 0 0 did not start" >"$run/$name.result"
        return
    fi
    while :; do
        left=$((deadline - SECONDS))
        [ "$left" -gt 0 ] && [ ! -e "$run/stop" ] || break
        before=$(find "$findings" -type f | wc -l)
        ASAN_OPTIONS=$(asan_options "$name") "$binary" -max_total_time="$left" -timeout="$timeout" \
            -malloc_limit_mb="$malloc_mb" -rss_limit_mb=$((malloc_mb * 4)) \
            -print_final_stats=1 -artifact_prefix="$findings/" \
            "$corpus" "$here/fuzz/corpus/$name" >>"$log" 2>&1 &
        echo $! >"$run/$name.pid"
        wait $!
        status=$?
        rm -f "$run/$name.pid"
        starts=$((starts + 1))
        [ "$status" -eq 0 ] && break  # its time is up
        [ "$starts" -gt "$restarts" ] && break
        # A start that ended without a new finding (stopped, a broken build, an input that fails
        # every time) is not repeated; one that ends so with no finding at all failed to run.
        if [ "$(find "$findings" -type f | wc -l)" -le "$before" ]; then
            [ "$before" -eq 0 ] && [ ! -e "$run/stop" ] && problem="ended with exit code $status"
            break
        fi
    done
    local runs cov found
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | awk '{s += $1} END {print s + 0}')
    cov=$(grep -o 'cov: [0-9]*' "$log" | awk '{if ($2 > m) m = $2} END {print m + 0}')
    found=$(find "$findings" -type f | wc -l)
    [ -z "$problem" ] && [ "$runs" -eq 0 ] && [ "$found" -eq 0 ] && problem="ran no input"
    echo "$runs $cov $found $((SECONDS - started)) $problem" >"$run/$name.result"
}

stop() {
    echo "== stopping: the targets end their current input and report =="
    touch "$run/stop"
    local f
    for f in "$run"/*.pid; do
        [ -e "$f" ] && kill -TERM "$(cat "$f")" 2>/dev/null
    done
}
trap stop INT TERM

for t in "${order[@]}"; do
    while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n; done
    [ -e "$run/stop" ] && break
    echo "   $(date +%H:%M:%S) start $t"
    fuzz_one "$t" &
done
# wait returns early when a signal arrives; wait again until every target has written its result.
while [ -n "$(jobs -rp)" ]; do wait; done

summary="$run/summary.txt"
failed=()
{
    printf '\n%-14s %12s %8s %6s %9s  %s\n' target runs "runs/s" cov findings status
    for t in "${order[@]}"; do
        if [ ! -f "$run/$t.result" ]; then
            # Only a run stopped early leaves a target unstarted.
            printf '%-14s %12s %8s %6s %9s  %s\n' "$t" - - - - "not run (stopped)"
            continue
        fi
        read -r runs cov found seconds problem <"$run/$t.result"
        if [ -n "$problem" ]; then
            status="FAILED: $problem, see $t.log"
            failed+=("$t")
        elif [ "$found" -gt 0 ]; then
            status="findings"
        else
            status=ok
        fi
        printf '%-14s %12s %8s %6s %9s  %s\n' "$t" "$runs" "$((runs / (seconds > 0 ? seconds : 1)))" "$cov" "$found" "$status"
    done
} >"$summary"
total=$(find "$run/findings" -type f 2>/dev/null | wc -l)
if [ "$total" -gt 0 ]; then
    echo
    echo "Inputs that failed (crash-, leak-, timeout-, oom- by kind; <target>.log in $run says why):"
    find "$run/findings" -type f | sort
fi >>"$summary"
if [ ${#failed[@]} -gt 0 ]; then
    echo
    echo "Targets that did not fuzz: ${failed[*]} (their logs in $run say why)"
fi >>"$summary"
cat "$summary"
[ "$total" -eq 0 ] && [ ${#failed[@]} -eq 0 ]
