#!/usr/bin/env bash
# Builds everything and runs every test. SANITIZE=1 builds with AddressSanitizer and
# UndefinedBehaviorSanitizer in build-sanitize/ instead.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
options=()
if [ "${SANITIZE:-0}" = 1 ]; then
    build=${BUILD_DIR:-$root/build-sanitize}
    options+=(-DTURBOTAPE_SANITIZE=ON -DTURBOTAPE_BENCH=OFF)
    export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
    export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
else
    build=${BUILD_DIR:-$root/build}
fi

cmake -S "$root" -B "$build" "${options[@]}"
cmake --build "$build" -j"$(nproc)"
ctest --test-dir "$build" --output-on-failure -j"$(nproc)"
