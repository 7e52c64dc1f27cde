#!/usr/bin/env bash
# Builds the libFuzzer targets with clang, writes their seed corpora and runs every target for
# SECONDS seconds, each on a fresh working corpus. Exits non-zero when a target reports a finding.
#
#   bash fuzz/run.sh SECONDS
#
# BUILD_DIR: the build folder (default build-fuzz beside this folder); JOBS: how many targets run
# at the same time (default 1). Findings go to BUILD_DIR/fuzz-artifacts/TARGET/, logs to
# BUILD_DIR/fuzz-logs/TARGET.log.
set -euo pipefail

if [ $# -ne 1 ] || ! [[ $1 =~ ^[0-9]+$ ]] || [ "$1" -eq 0 ]; then
    echo "usage: $0 SECONDS" >&2
    exit 2
fi
seconds=$1
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build-fuzz}
jobs=${JOBS:-1}

# Target and its longest input: a recording of up to 64 KB, a file of up to 16 KB (a T64 directory
# of some 500 entries), lines, a name, an audio file of up to 64 KB, a made-up scan of a few
# hundred runs of pulses, a recording of up to 64 KB for tapegrab's T64 output, TAP pulse data of up
# to 64 KB decoded in pieces, a recording for the web page's logic of up to 1 MB (tapecast's
# shortest, halved in rate, are some 80 and 360 KB).
targets=(decoder_fuzz encoder_input_fuzz selection_fuzz name_reduction_fuzz audio_fuzz report_fuzz t64_output_fuzz
         stream_fuzz page_fuzz)
declare -A max_len=([decoder_fuzz]=65536 [encoder_input_fuzz]=16384 [selection_fuzz]=512 [name_reduction_fuzz]=64
                    [audio_fuzz]=65536 [report_fuzz]=2048 [t64_output_fuzz]=65536 [stream_fuzz]=65536
                    [page_fuzz]=1048576)

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DTURBOTAPE_FUZZ=ON -DTURBOTAPE_TESTS=OFF \
    -DTURBOTAPE_BENCH=OFF </dev/null >/dev/null
cmake --build "$build" --target "${targets[@]}" make_seeds -j"$(nproc)" </dev/null

rm -rf "$build/fuzz-seeds" "$build/fuzz-corpus" "$build/fuzz-artifacts" "$build/fuzz-logs" "$build/fuzz-scratch"
"$build/fuzz/make_seeds" "$build/fuzz-seeds"
# A target without seeds of its own starts from an empty folder.
for target in "${targets[@]}"; do mkdir -p "$build/fuzz-seeds/$target"; done
mkdir -p "$build/fuzz-logs"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

# Runs one target; its exit status is libFuzzer's (0 when nothing was found).
run_target() {
    local target=$1
    local corpus=$build/fuzz-corpus/$target artifacts=$build/fuzz-artifacts/$target
    local scratch=$build/fuzz-scratch/$target
    mkdir -p "$corpus" "$artifacts" "$scratch"
    TMPDIR=$scratch "$build/fuzz/$target" -max_total_time="$seconds" -max_len="${max_len[$target]}" \
        -timeout=60 -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$artifacts/" \
        "$corpus" "$build/fuzz-seeds/$target" </dev/null >"$build/fuzz-logs/$target.log" 2>&1
}

for target in "${targets[@]}"; do
    while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do sleep 1; done
    echo "== fuzzing $target for $seconds s"
    (if run_target "$target"; then echo 0; else echo $?; fi >"$build/fuzz-logs/$target.status") &
done
wait

failed=0
for target in "${targets[@]}"; do
    log=$build/fuzz-logs/$target.log
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
    findings=$(find "$build/fuzz-artifacts/$target" -type f | wc -l)
    status=$(cat "$build/fuzz-logs/$target.status" 2>/dev/null || echo unknown)
    if [ "$status" != 0 ] || [ "$findings" -ne 0 ]; then
        failed=1
        echo "$target: FINDING (exit status $status, ${runs:-?} executions); the end of $log:"
        tail -n 60 "$log"
        find "$build/fuzz-artifacts/$target" -type f
    else
        echo "$target: ${runs:-?} executions, no finding"
    fi
done
exit $failed
