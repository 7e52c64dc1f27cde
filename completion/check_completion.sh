#!/usr/bin/env bash
# Sources the completion file in a plain bash, completes command lines of the three programs in a
# folder of sample files, and compares the candidates with the expected ones.
#
#   bash check_completion.sh COMPLETION_FILE WORK_FOLDER
if [ $# -ne 2 ]; then
    echo "usage: $0 COMPLETION_FILE WORK_FOLDER" >&2
    exit 2
fi
completion_file=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
work=$2
rm -rf "$work"
mkdir -p "$work/dir" || exit 1
cd "$work" || exit 1
touch game.prg GAME.P00 x.p17 notp1.p1 a.t64 rec.wav REC.TAP "my tape.wav" tune.flac pic.svg notes.txt ./-s.prg

# shellcheck source=turbotape.bash
source "$completion_file" || exit 1

passed=0
failed=0

# check EXPECTED WORD...: completes the last WORD of the command line made of the WORDs as bash
# would, and compares the candidates, sorted and joined by |, with EXPECTED.
check()
{
    local expected=$1
    shift
    local function
    function=$(complete -p "$1" 2>/dev/null | sed -n 's/^complete .*-F \([^ ]*\) .*$/\1/p')
    if [ -z "$function" ]; then
        echo "FAILED: no completion function registered for $1"
        failed=$((failed + 1))
        return
    fi
    COMP_WORDS=("$@")
    COMP_CWORD=$(($# - 1))
    COMP_LINE="$*"
    COMP_POINT=${#COMP_LINE}
    COMPREPLY=()
    "$function" "$1" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}" 2>/dev/null
    local got
    got=$(printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | paste -sd '|')
    if [ "$got" = "$expected" ]; then
        passed=$((passed + 1))
    else
        printf 'FAILED: %s\n  expected: %s\n  got:      %s\n' "$(printf '[%s] ' "$@")" "$expected" "$got"
        failed=$((failed + 1))
    fi
}

# tapegrab: WAV and TAP recordings in any case, T64 archives after -t, nothing after -n.
check 'REC.TAP|dir|my tape.wav|rec.wav' tapegrab ''
check '--help|--json|--prg|--version|-d|-h|-i|-n|-o|-p|-r|-t|-v' tapegrab -
check 'a.t64|dir' tapegrab -t ''
check '' tapegrab -n ''
check 'rec.wav' tapegrab -i r
check 'rec.wav' tapegrab -r -p r
check '--help|--json|--prg|--version|-d|-h|-i|-n|-o|-p|-r|-t|-v' tapegrab -t a.t64 -n my -
check '' tapegrab rec.wav -
check 'dir' tapegrab -o ''

# tapecast: programs, P00 to P99 and T64 inputs; a WAV output after -o; -- ends the options.
check '-s.prg|GAME.P00|a.t64|dir|game.prg|x.p17' tapecast ''
check '--help|--json|--version|-N|-h|-i|-l|-o|-r|-s|-v' tapecast -
check 'dir|my tape.wav|rec.wav' tapecast -o ''
check '-s.prg' tapecast -l -- -
check '-s.prg' tapecast -o out game.prg -

# tapescan: any recording; the words of --polarity, also after an =; a TAP after -o, an SVG after --plot.
check '-s.prg|GAME.P00|REC.TAP|a.t64|dir|game.prg|my tape.wav|notes.txt|notp1.p1|pic.svg|rec.wav|tune.flac|x.p17' tapescan ''
check '--channel|--files|--help|--json|--plot|--polarity|--raw|--version|-h|-o|-q|-v' tapescan -
check '--plot|--polarity' tapescan --p
check 'auto|inverted|normal' tapescan --polarity ''
check 'auto|inverted|normal' tapescan --polarity =
check 'inverted' tapescan --polarity = in
check '' tapescan --channel ''
check 'REC.TAP|dir' tapescan -o ''
check 'dir|pic.svg' tapescan --plot ''
check '--version' tapescan --polarity = auto --channel 2 --v
check 'tune.flac' tapescan --polarity = auto -q t
check '-q' tapescan tune.flac -q
check '' tapescan -- -q
# --raw RATE:CHANNELS:ENCODING: nothing for the rate and the channels, the encodings after the second
# colon, whether bash splits the value at its colons (and at an =) or not; a recording after it.
check '' tapescan --raw ''
check '' tapescan --raw 48000 : ''
check 's16be|s16le' tapescan --raw 48000 : 2 : s1
check 'f32be|f32le|f64be|f64le|s16be|s16le|s24be|s24le|s32be|s32le|s8|u8' tapescan --raw = 48000 : 2 : ''
check '48000:2:f32be|48000:2:f32le' tapescan --raw 48000:2:f3
check '' tapescan --raw 48000:
check 'rec.wav' tapescan --raw 48000 : 2 : s16le r
check 'rec.wav' tapescan --raw 48000:2:s16le r

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
