#!/usr/bin/env bash
# Runs the programs' bad-input table (tests/apps) with every program built
# with AddressSanitizer and UBSan, in a build folder of its own. A sanitizer
# report makes the program exit with a status of its own (86 or 87), which no
# case of the table expects, so any report fails its case.
#   fuzz/sanitized_table.sh [BUILD_DIR]   (default: build-asan)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-asan}
if [[ ! -f $build/CMakeCache.txt ]]; then
    CC=clang-14 CXX=clang++-14 cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DZOSL_SANITIZE=address -DZOSL_BUILD_BENCH=OFF
fi
nice -n 10 ninja -C "$build" -j 2 app_tests oslc oslinfo testshade zosl
export ASAN_OPTIONS=exitcode=86:detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=exitcode=87:print_stacktrace=1:halt_on_error=1
"$build/tests/app_tests"
