#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds everything and runs all tests twice: a normal build, then an AddressSanitizer and
# UndefinedBehaviorSanitizer build; then the tests that use the decoding thread once more under
# ThreadSanitizer (only their programs are built). Ends with ctest's summary.
set -uo pipefail
cd "$(dirname "$0")"
source scripts/ensure-packages.sh
pw_ensure_packages || exit 1

root=$PWD
jobs=${PW_JOBS:-$(nproc)}
status=0
run_suite() {
    local dir=$1
    shift
    cmake -S . -B "$dir" -G Ninja -DPW_WERROR=ON "$@" >/dev/null || return 1
    cmake --build "$dir" -j "$jobs" || return 1
    (cd "$dir" && ctest --output-on-failure -j "$jobs" --timeout 600)
}

# The seed corpora of the fuzz targets replay in the sanitizer build, where a fault shows.
echo "== normal build =="
run_suite build/test -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPW_BENCH=OFF -DPW_FUZZ_REPLAY=OFF || status=1
echo "== sanitizer build (ASan + UBSan) =="
ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp" \
    UBSAN_OPTIONS=print_stacktrace=1 run_suite build/asan -DCMAKE_BUILD_TYPE=Debug -DPW_SANITIZE=ON -DPW_BENCH=OFF || status=1
echo "== ThreadSanitizer build (the tests that use the decoding thread) =="
# PNG reduces on a helper thread beside its decoding, so its tests run here too.
tsan_tests=(picture_decoder_test decode_wait_test slow_input_test selection_display_test load_commands_test
    emf_test png_test library_reduced_decode_test picture_menu_test)
tsan_suites='^(PictureDecoder|DecodeWaitTest|SlowInputs|SelectionTest|LoadCommandsTest|EmfReader|PngReader|LibraryReducedDecode|PictureMenuTest)\.'
{
    cmake -S . -B build/tsan -G Ninja -DPW_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPW_TSAN=ON \
        -DPW_BENCH=OFF -DPW_FUZZ_REPLAY=OFF >/dev/null &&
        cmake --build build/tsan -j "$jobs" --target "${tsan_tests[@]}" &&
        (cd build/tsan && TSAN_OPTIONS="halt_on_error=1 suppressions=$root/tests/tsan.supp" \
            ctest --output-on-failure -j "$jobs" --timeout 600 -R "$tsan_suites")
} || status=1
exit $status
