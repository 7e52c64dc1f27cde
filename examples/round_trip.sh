#!/usr/bin/env bash
# The main job on the bundled example: build tapecast and tapegrab, record examples/hello.prg as
# a Turbo Tape WAV recording with tapecast, decode that recording back with tapegrab and show that
# the program is identical. The configure step's output shows what a missing dependency leaves out.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}

cmake -S "$root" -B "$build"
cmake --build "$build" --target tapegrab tapecast -j"$(nproc)"

work=$build/example
rm -rf "$work"
mkdir -p "$work"
cd "$work"

echo "== tapecast: examples/hello.prg -> hello.wav"
"$build/bin/tapecast" -o hello "$root/examples/hello.prg"
echo
echo "== tapegrab: hello.wav -> HELLO.prg (the name is answered on standard input)"
printf 'HELLO\n' | "$build/bin/tapegrab" hello.wav
echo
if cmp "$root/examples/hello.prg" HELLO.prg; then
    echo "The program came back byte for byte: $work/HELLO.prg"
else
    echo "The decoded program differs from examples/hello.prg" >&2
    exit 1
fi
