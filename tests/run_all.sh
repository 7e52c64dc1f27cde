#!/usr/bin/env bash
# Builds everything and runs every test, the web page's browser tests included. SANITIZE=1 builds
# with AddressSanitizer and UndefinedBehaviorSanitizer in build-sanitize/ instead (the page is
# left out then).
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

# The web page's build and browser tests (not under the sanitizers). They need emscripten and
# chromium; without them they are skipped with a note, unless REQUIRE_WEB=1 (as in CI).
if [ "${SANITIZE:-0}" != 1 ]; then
    if command -v emcmake >/dev/null 2>&1 && command -v chromium >/dev/null 2>&1 && command -v npm >/dev/null 2>&1; then
        bash "$root/web/test.sh"
    elif [ "${REQUIRE_WEB:-0}" = 1 ]; then
        echo "the web page tests need emscripten, chromium and npm" >&2
        exit 1
    else
        echo "emscripten, chromium or npm is missing: the web page tests are skipped"
    fi
fi
