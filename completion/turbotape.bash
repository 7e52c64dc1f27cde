# bash completion for turbotape's programs: tapegrab, tapecast and tapescan.
#
# One file for the three of them. bash-completion looks a command's completion up under the
# command's own name, so it is installed as tapegrab with tapecast and tapescan linked to it.
# It needs nothing from bash-completion itself. tapegrab and tapecast read their options before
# the first file name only, so once a file name has been given no option is offered; tapescan
# takes options among its recordings too, up to --.

# _turbotape_past_options OPTION_WITH_ARGUMENT...: true when a word before the one being completed
# ends the options: the first that is neither an option nor an option's argument, or --.
_turbotape_past_options()
{
    local i word option expecting_argument=
    for ((i = 1; i < COMP_CWORD; i++)); do
        word=${COMP_WORDS[i]}
        if [[ -n $expecting_argument ]]; then
            # bash splits --polarity=auto into --polarity, = and auto.
            [[ $word == = ]] || expecting_argument=
            continue
        fi
        [[ $word == -- || $word != -?* ]] && return 0
        for option in "$@"; do
            [[ $word == "$option" ]] && expecting_argument=1
        done
    done
    return 1
}

# _turbotape_files CURRENT PATTERN...: the directories, and the files whose names (in any case)
# end in a dot and one of the glob patterns; every file when no pattern is given.
_turbotape_files()
{
    local current=$1 name lower_name pattern
    shift
    local -a names
    compopt -o filenames 2>/dev/null
    mapfile -t names < <(compgen -f -- "$current")
    for name in "${names[@]}"; do
        if [[ $# -eq 0 || -d $name ]]; then
            COMPREPLY+=("$name")
            continue
        fi
        lower_name=${name,,}
        for pattern in "$@"; do
            # The pattern is left unquoted: it is matched as a glob.
            if [[ $lower_name == *.$pattern ]]; then
                COMPREPLY+=("$name")
                break
            fi
        done
    done
}

# _turbotape_words CURRENT WORD...: the words that begin with CURRENT.
_turbotape_words()
{
    local current=$1
    shift
    mapfile -t COMPREPLY < <(compgen -W "$*" -- "$current")
}

_tapegrab()
{
    local current=${COMP_WORDS[COMP_CWORD]} previous=${COMP_WORDS[COMP_CWORD - 1]}
    COMPREPLY=()
    if ! _turbotape_past_options -t -n -o; then
        case $previous in
        -t) _turbotape_files "$current" t64; return ;;
        -n) return ;;  # the archive's tape name: any text
        -o) compopt -o filenames 2>/dev/null; mapfile -t COMPREPLY < <(compgen -d -- "$current"); return ;;
        esac
        if [[ $current == -* ]]; then
            _turbotape_words "$current" -h --help -v --version -i -p -r -d -t -n -o --prg --json
            return
        fi
    fi
    _turbotape_files "$current" wav tap
}

_tapecast()
{
    local current=${COMP_WORDS[COMP_CWORD]} previous=${COMP_WORDS[COMP_CWORD - 1]}
    COMPREPLY=()
    if ! _turbotape_past_options -o; then
        if [[ $previous == -o ]]; then
            _turbotape_files "$current" wav
            return
        fi
        if [[ $current == -* ]]; then
            _turbotape_words "$current" -h --help -v --version -l --json -o -i -s -r -N
            return
        fi
    fi
    _turbotape_files "$current" prg 'p[0-9][0-9]' t64
}

# _turbotape_past_double_dash: true when a word before the one being completed is --.
_turbotape_past_double_dash()
{
    local i
    for ((i = 1; i < COMP_CWORD; i++)); do
        [[ ${COMP_WORDS[i]} == -- ]] && return 0
    done
    return 1
}

# _turbotape_raw_colons: true when the word being completed is part of a value of --raw
# (RATE:CHANNELS:ENCODING), setting raw_colons to the colons of the value before that word. bash
# splits the value at its colons (and --raw=... at the =) into words of their own.
_turbotape_raw_colons()
{
    local i
    raw_colons=0
    for ((i = COMP_CWORD - 1; i >= 1; i--)); do
        case ${COMP_WORDS[i]} in
        --raw) return 0 ;;
        :) raw_colons=$((raw_colons + 1)) ;;
        =) [[ ${COMP_WORDS[i - 1]} == --raw ]] || return 1 ;;
        *) [[ ${COMP_WORDS[i + 1]} == : ]] || return 1 ;;  # the rate or the channels, before a colon
        esac
    done
    return 1
}

_tapescan()
{
    local current=${COMP_WORDS[COMP_CWORD]} previous=${COMP_WORDS[COMP_CWORD - 1]}
    COMPREPLY=()
    if ! _turbotape_past_double_dash; then
        # After --polarity= the word being completed is the = itself, or the value after it.
        if [[ $current == = ]]; then
            current=
        elif [[ $previous == = && $COMP_CWORD -ge 2 ]]; then
            previous=${COMP_WORDS[COMP_CWORD - 2]}
        fi
        local raw_colons
        if _turbotape_raw_colons; then
            # The encodings after the second colon, nothing for the rate and the channels; a value
            # in one word keeps its rate and channels in front of each.
            local before=${current%:*}
            [[ $before == "$current" ]] && before= || before+=:
            local in_word=${before//[^:]/}
            if ((raw_colons + ${#in_word} == 2)); then
                mapfile -t COMPREPLY < <(compgen -P "$before" -W "s8 u8 s16le s16be s24le s24be s32le s32be f32le f32be f64le f64be" -- "${current##*:}")
            fi
            return
        fi
        case $previous in
        --polarity) _turbotape_words "$current" auto normal inverted; return ;;
        --channel) return ;;  # a channel number
        -o) _turbotape_files "$current" tap; return ;;
        --plot) _turbotape_files "$current" svg; return ;;
        esac
        if [[ $current == -* ]]; then
            _turbotape_words "$current" -h --help -v --version --polarity --channel -o --plot --raw -q --json --files
            return
        fi
    fi
    _turbotape_files "$current"  # a recording in any audio format
}

complete -F _tapegrab tapegrab
complete -F _tapecast tapecast
complete -F _tapescan tapescan
