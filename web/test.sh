#!/usr/bin/env bash
# Runs the web page's browser tests: builds the native programs that give the reference bytes
# (NATIVE_BUILD_DIR, default build-web/), builds the page, installs the pinned browser driver
# and drives the system's chromium (CHROMIUM to choose another) over the page served on 127.0.0.1.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
native=${NATIVE_BUILD_DIR:-$root/build-web}

cmake -S "$root" -B "$native" -DCMAKE_BUILD_TYPE=Release -DTURBOTAPE_TESTS=OFF -DTURBOTAPE_BENCH=OFF >/dev/null
cmake --build "$native" -j"${JOBS:-8}" --target tapecast tapegrab tapescan
bash "$root/web/build.sh"

cd "$root/web"
npm ci --no-audit --no-fund --loglevel=error
export TURBOTAPE_BIN=$native/bin
export CHROMIUM=${CHROMIUM:-$(command -v chromium)}
export SCREENSHOT_DIR=${SCREENSHOT_DIR:-$native/screenshots}
node --test tests/*.test.mjs
