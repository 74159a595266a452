#!/usr/bin/env bash
# Completes one command line with the bash completion of pelorin, the way
# bash calls a completion function after a TAB at the end of the line, and
# prints what the function offers, one per line, then one line per compopt
# call ("compopt -o nospace").
#   complete.sh COMPLETION_FILE LINE   the completion in that file
#   complete.sh --installed LINE       the one bash-completion loads for
#                                      pelorin from its usual folders
# Words are split as bash splits them for COMP_WORDS: at blanks, and at
# '=' and ':' (in COMP_WORDBREAKS), which become words of their own; quotes
# and backslashes keep their text in the word.
set -u
source=$1
line=$2
completion_script=${BASH_COMPLETION_SCRIPT:-/usr/share/bash-completion/bash_completion}
# shellcheck disable=SC1090
source "$completion_script" || exit 2
if [ "$source" = --installed ]; then
  # bash-completion's loader, as for the first TAB after "pelorin ".
  _completion_loader pelorin
else
  # shellcheck disable=SC1090
  source "$source" || exit 2
fi
spec=$(complete -p pelorin 2>/dev/null) || { echo "no completion for pelorin" >&2; exit 2; }
function=$(sed -n 's/.*-F \([^ ]*\) .*/\1/p' <<<"$spec")

words=() word="" quote="" escaped=""
for ((i = 0; i < ${#line}; i++)); do
  c=${line:i:1}
  if [ -n "$escaped" ]; then
    word+=$c; escaped=""
  elif [ "$c" = '\' ] && [ "$quote" != "'" ]; then
    word+=$c; escaped=1
  elif [ -n "$quote" ]; then
    word+=$c; [ "$c" = "$quote" ] && quote=""
  elif [ "$c" = "'" ] || [ "$c" = '"' ]; then
    word+=$c; quote=$c
  elif [ "$c" = ' ' ]; then
    [ -n "$word" ] && words+=("$word"); word=""
  elif [ "$c" = '=' ] || [ "$c" = ':' ]; then
    [ -n "$word" ] && words+=("$word"); words+=("$c"); word=""
  else
    word+=$c
  fi
done
if [ -n "$word" ] || [ "${line: -1}" = ' ' ]; then
  words+=("$word")
fi

COMP_WORDS=("${words[@]}")
COMP_CWORD=$((${#words[@]} - 1))
COMP_LINE=$line
COMP_POINT=${#line}
COMP_TYPE=9
COMP_KEY=9
COMPREPLY=()
options_file=$(mktemp)
trap 'rm -f "$options_file"' EXIT
compopt() { local IFS=' '; printf 'compopt %s\n' "$*" >>"$options_file"; }

previous=""
[ "$COMP_CWORD" -gt 0 ] && previous=${COMP_WORDS[COMP_CWORD - 1]}
"$function" pelorin "${COMP_WORDS[COMP_CWORD]}" "$previous"
for reply in "${COMPREPLY[@]}"; do
  printf '%s\n' "$reply"
done
cat "$options_file"
