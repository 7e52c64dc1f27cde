#!/usr/bin/env bash
# Builds the web page into web/dist: the library and its bindings compiled to WebAssembly with
# emscripten (Release), next to the page's own files. WEB_BUILD_DIR chooses the build folder.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${WEB_BUILD_DIR:-$root/build-wasm}
dist=$root/web/dist
# emscripten's optimising link step runs node tools that look for their modules here.
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}

mkdir -p "$dist"
emcmake cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTURBOTAPE_WEB_DIST="$dist" >/dev/null
cmake --build "$build" -j"${JOBS:-8}"
cp "$root"/web/index.html "$root"/web/style.css "$root"/web/app.js "$dist"/
echo "web page built in $dist"
