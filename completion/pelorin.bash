# bash completion for pelorin(1)                            -*- shell-script -*-
#
# Commands and options come from the program's own --help texts, preset
# identifiers from `pelorin presets --json` and parameter symbols and value
# strings from `pelorin params --json`, all asked of the program being
# completed at completion time, so that the completion follows it. Only the
# note values and the parameters that take them (with --bpm) are listed here.

# The note values the program and the LV2 sync ports name, longest first.
_pelorin_note_values=("8 bars" "4 bars" "2 bars" "1 bar"
    1/2. 1/2 1/2t 1/4. 1/4 1/4t 1/8. 1/8 1/8t 1/16. 1/16 1/16t 1/32. 1/32 1/32t)
# The parameters a note value can set: the three rates and the two vibrato
# delays.
_pelorin_note_parameters=(effect_rate forward_vibrato_rate feedback_vibrato_rate
    forward_vibrato_delay feedback_vibrato_delay)
# The sample formats the program writes, CONTAINER or CONTAINER:TYPE.
_pelorin_formats=(wav wav:16 wav:24 wav:32 wav:float wav:double flac flac:16 flac:24
    aiff aiff:16 aiff:24 aiff:32 aiff:float aiff:double ogg ogg:vorbis)
# Extensions of the audio files libsndfile reads (_filedir adds the upper
# case forms).
_pelorin_audio='wav|wave|flac|aif|aiff|aifc|ogg|oga|opus|mp3|au|snd|caf|w64|rf64|voc|sf|ircam|pvf|xi|htk|sds|avr|wve|mpc|nist|paf|iff|svx|mat|mat4|mat5'

# The commands `pelorin --help` lists.
_pelorin_commands() {
    "$1" --help 2>/dev/null | awk '/^Commands:/ { on = 1; next }
        on && /^[^ ]/ { exit }
        on && /^  [a-z]/ { print $1 }'
}

# One line "OPTION METAVAR" (METAVAR empty for a flag) per option name of
# `pelorin COMMAND --help`: the lines indented by two spaces that start with a
# dash, up to the gap before their description.
_pelorin_option_lines() {
    "$1" "$2" --help 2>/dev/null | awk '/^  -/ {
        spec = substr($0, 3); sub(/  .*/, "", spec)
        n = split(spec, part, /[ ,]+/); metavar = ""
        for (i = 1; i <= n; i++) if (part[i] !~ /^-/) metavar = part[i]
        for (i = 1; i <= n; i++) if (part[i] ~ /^--?[A-Za-z]/) print part[i], metavar }'
}

# Lines "SYMBOL" and "SYMBOL<TAB>VALUE STRING" from `pelorin params --json`.
_pelorin_parameter_lines() {
    "$1" params --json 2>/dev/null | awk '
        /"symbol": / { s = $0; sub(/^[^:]*: *"/, "", s); sub(/",?$/, "", s); print s }
        /"value_strings": \[$/ { in_strings = 1; next }
        in_strings && /\]/ { in_strings = 0; next }
        in_strings { v = $0; sub(/^ *"/, "", v); sub(/",?$/, "", v); print s "\t" v }'
}

_pelorin_preset_identifiers() {
    "$1" presets --json 2>/dev/null |
        sed -n 's/^ *"identifier": "\(.*\)",\{0,1\}$/\1/p'
}

# `word` without its backslash escapes.
_pelorin_unescape() {
    local word=$1 out="" i
    for ((i = 0; i < ${#word}; i++)); do
        if [[ ${word:i:1} == \\ ]]; then
            ((i++))
        fi
        out+=${word:i:1}
    done
    printf '%s' "$out"
}

# Adds to COMPREPLY the candidates starting with `cur`, each as the text
# readline replaces: escaped with backslashes unless the word opened a quote,
# and without what the word holds up to its last '=' or ':' when those break
# words (readline then completes only what follows). Arguments: the word's
# fixed beginning, then the candidates.
_pelorin_add() {
    local fixed=$1 word=$cur quote="" candidate shown broken=""
    shift
    if [[ $word == [\'\"]* ]]; then
        quote=${word:0:1}
        word=${word:1}
    else
        # The typed text up to its last word break, which readline keeps.
        local before=${cur%[=:]*}
        if [[ $before != "$cur" && $COMP_WORDBREAKS == *"${cur:${#before}:1}"* ]]; then
            broken=${cur:0:${#before}+1}
        fi
        word=$(_pelorin_unescape "$word")
    fi
    for candidate in "$@"; do
        [[ $fixed$candidate == "$word"* ]] || continue
        shown=$fixed$candidate
        if [[ -z $quote ]]; then
            printf -v shown '%q' "$shown"
            shown=${shown#"$broken"}
        fi
        COMPREPLY+=("$shown")
    done
}

# Completes --set's PARAM=VALUE: symbols (with '='), then value strings or,
# for the synced parameters, note values.
_pelorin_complete_assignment() {
    local program=$1 word=$cur line symbol value
    [[ $word == [\'\"]* ]] && word=${word:1}
    local -a symbols=() values=()
    if [[ $word != *=* ]]; then
        while IFS= read -r line; do
            [[ $line == *$'\t'* ]] || symbols+=("$line=")
        done < <(_pelorin_parameter_lines "$program")
        _pelorin_add "" "${symbols[@]}"
        compopt -o nospace
        return
    fi
    symbol=$(_pelorin_unescape "${word%%=*}")
    while IFS=$'\t' read -r line value; do
        [[ $line == "$symbol" && -n $value ]] && values+=("$value")
    done < <(_pelorin_parameter_lines "$program")
    local synced
    for synced in "${_pelorin_note_parameters[@]}"; do
        [[ $synced == "$symbol" ]] && values+=("${_pelorin_note_values[@]}")
    done
    _pelorin_add "$symbol=" "${values[@]}"
}

_pelorin() {
    local cur prev words cword
    _init_completion -n =: || return
    local program=$1

    # The command: the first word after the program that is not an option.
    local command="" i
    for ((i = 1; i < cword; i++)); do
        if [[ ${words[i]} != -* ]]; then
            command=${words[i]}
            break
        fi
    done
    if [[ -z $command ]]; then
        if [[ $cur == -* ]]; then
            _pelorin_add "" --help --version
        else
            local -a commands
            mapfile -t commands < <(_pelorin_commands "$program")
            _pelorin_add "" "${commands[@]}"
        fi
        return
    fi

    # The options of the command, and which of them take a value.
    local -A metavar=()
    local option value
    while read -r option value; do
        metavar[$option]=$value
    done < <(_pelorin_option_lines "$program" "$command")

    # --option=VALUE completes VALUE as if it were the next word.
    local takes=""
    if [[ $cur == --*=* ]]; then
        option=${cur%%=*}
        [[ -n ${metavar[$option]-} ]] && takes=$option
        cur=${cur#*=}
    elif [[ -n $prev && -n ${metavar[$prev]-} ]]; then
        takes=$prev
    fi
    if [[ -n $takes ]]; then
        case $takes in
            --set)
                _pelorin_complete_assignment "$program"
                ;;
            --preset)
                local -a presets
                mapfile -t presets < <(_pelorin_preset_identifiers "$program")
                _pelorin_add "" "${presets[@]}"
                if [[ $cur == */* || $cur == [.~]* ]]; then
                    _filedir
                else
                    _filedir preset
                fi
                ;;
            --format)
                _pelorin_add "" "${_pelorin_formats[@]}"
                ;;
            --scale)
                _pelorin_add "" 1 1.5 2
                ;;
            --snapshot)
                _filedir png
                ;;
            *)
                case ${metavar[$takes]} in
                    *DIR*) _filedir -d ;;
                    *FILE*) _filedir ;;
                esac
                ;;
        esac
        return
    fi

    if [[ $cur == -* ]]; then
        _pelorin_add "" "${!metavar[@]}"
        [[ ${#COMPREPLY[@]} -eq 1 && ${COMPREPLY[0]} == *= ]] && compopt -o nospace
        return
    fi

    # Positional arguments, counted after the command, skipping options
    # and their values.
    local position=0 skip=""
    for ((i = i + 1; i < cword; i++)); do
        if [[ -n $skip ]]; then
            skip=""
        elif [[ ${words[i]} == --*=* ]]; then
            :
        elif [[ ${words[i]} == -* ]]; then
            [[ -n ${metavar[${words[i]}]-} ]] && skip=1
        else
            ((position++))
        fi
    done
    case $command in
        process)
            _filedir "$_pelorin_audio"
            ;;
        preset)
            if ((position == 0)); then
                _pelorin_add "" save show
            else
                _filedir
            fi
            ;;
        help)
            ((position == 0)) || return
            local -a commands
            mapfile -t commands < <(_pelorin_commands "$program")
            _pelorin_add "" "${commands[@]}"
            ;;
        params | presets | demo | editor | live) ;;
        *)
            _filedir
            ;;
    esac
} &&
    complete -F _pelorin pelorin

# ex: filetype=sh
