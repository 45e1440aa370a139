#!/usr/bin/env bash
# The manual pages and the bash completion of the command-line programs against what the
# programs' --help prints: every verb and sub-verb, every option and every value of a fixed set
# must be in the rendered manual page and offered by the completion where it belongs, so that
# neither can drift from the programs silently.
# Usage: command_docs.sh MAN_DIR COMPLETION_DIR KOVRAIDCTL KOVRAID_EMU
set -euo pipefail
man_dir=$1
completion_dir=$2
ctl=$3
emu=$4
command -v man >/dev/null || { echo "skipped: man is not installed"; exit 77; }
[ -f "$man_dir/kovraidctl.1" ] || { echo "skipped: the manual pages were not built (scdoc)"; exit 77; }
failures=0
fail() { echo "FAILED: $*" >&2; failures=$((failures + 1)); }

# The page as a reader sees it, hyphens as typed.
rendered() {
  MANWIDTH=200 man -l -Tutf8 "$man_dir/$1.1" 2>/dev/null | col -b | sed 's/‐/-/g; s/−/-/g'
}

# Whether the completion of PROGRAM offers EXPECTED when WORDS... have been typed, the last one
# partly. Run here rather than in a subshell (a few hundred of them take long on a loaded
# machine), with errexit and nounset off as bash runs a completion function.
offers() {
  local program=$1 expected=$2 candidate found=1
  shift 2
  local -a COMP_WORDS=("$program" "$@")
  local COMP_CWORD=$# COMP_LINE="$program $*" COMP_POINT
  COMP_POINT=${#COMP_LINE}
  COMPREPLY=()
  set +eu
  "${completer[$program]}" "$program" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  set -eu
  for candidate in "${COMPREPLY[@]}"; do
    [ "$candidate" != "$expected" ] || found=0
  done
  return $found
}

# "a | b" alternatives outside brackets, one per line ("[--list | --discard]" stays whole).
alternatives() {
  local text=$1 depth=0 current= i c
  for ((i = 0; i < ${#text}; i++)); do
    c=${text:i:1}
    case $c in
      '[' | '(') depth=$((depth + 1)) ;;
      ']' | ')') depth=$((depth - 1)) ;;
    esac
    if [[ $depth -eq 0 && ${text:i:3} == " | " ]]; then
      printf '%s\n' "$current"
      current=
      i=$((i + 2))
    else
      current+=$c
    fi
  done
  printf '%s\n' "$current"
}

# The commands of a usage text, one per line: the command's words (verb, sub-verb), a tab,
# and the rest of its synopsis. A command is a line "PROGRAM verb ..." or a line of the
# "verbs:" block; an indented line that starts with "[" or "(" continues the one before.
# Alternatives are commands of their own, and one that names a single word follows the
# previous alternative's verb ("registry get KEY NAME | set KEY NAME": "registry set").
commands() {
  local program=$1 line text alternative words rest previous in_verbs=0
  local -a joined=()
  while IFS= read -r line; do
    if [[ $line == verbs:* ]]; then
      in_verbs=1
      line=${line#verbs:}
    elif [[ -z $line || ( $line != " "* && $line != usage:* ) ]]; then
      in_verbs=0
      continue
    fi
    line=${line#usage:}
    text=${line#"${line%%[! ]*}"}
    if [[ $line == "        "* && ( $text == [* || $text == \(* ) && ${#joined[@]} -gt 0 ]]; then
      joined[-1]+=" $text"
    elif [[ $text == "$program "* ]]; then
      [[ $text != "$program "[a-z]* ]] || joined+=("${text#"$program "}")
    elif [[ $in_verbs -eq 1 && $text == [a-z]* ]]; then
      joined+=("$text")
    fi
  done
  for text in "${joined[@]}"; do
    previous=
    while IFS= read -r alternative; do
      words=
      rest=$alternative
      while [[ $rest =~ ^([a-z][a-z-]*)(\ (.*))?$ ]]; do
        words+="${words:+ }${BASH_REMATCH[1]}"
        rest=${BASH_REMATCH[3]}
      done
      [ -n "$words" ] || continue
      if [[ $words != *" "* && $previous == *" "* ]]; then
        words="${previous% *} $words"
      fi
      previous=$words
      printf '%s\t%s\n' "$words" "$rest"
    done < <(alternatives "$text")
  done
}

in_page() { [[ $page == *"$1"* ]]; }
word_in_page() { [[ $page =~ (^|[^[:alnum:]_-])$1([^[:alnum:]_-]|$) ]]; }

check_program() {
  local program=$1 binary=$2 help page words rest option values value
  local -a typed
  help=$("$binary" --help)
  page=$(rendered "$program")
  for option in --help --version; do
    in_page "$option" || fail "$program(1) lacks $option"
    offers "$program" "$option" -- || fail "the completion of $program lacks $option"
  done
  local -a lines
  mapfile -t lines < <(commands "$program" <<<"$help")
  [ ${#lines[@]} -gt 5 ] || fail "too few commands found in the --help of $program: ${#lines[@]}"
  for line in "${lines[@]}"; do
    words=${line%%$'\t'*}
    rest=${line#*$'\t'}
    in_page "$words" || fail "$program(1) lacks \"$words\""
    # Each word of the command offered after the ones before it.
    local -a path=()
    for word in $words; do
      offers "$program" "$word" "${path[@]}" "" ||
        fail "the completion of $program does not offer \"$word\" after \"${path[*]}\""
      path+=("$word")
    done
    # Options, and the values of those that take one from a fixed set.
    local -a positional=()
    local depth=0 previous_token=
    for token in $rest; do
      local bare=${token//[\[\]()]/}
      if [[ $token == \[* || $token == \(* ]]; then depth=$((depth + 1)); fi
      if [[ $bare =~ ^--[a-z][a-z-]*$ ]]; then
        option=$bare
        in_page "$option" || fail "$program(1) lacks $option (of \"$words\")"
        offers "$program" "$option" "${path[@]}" -- ||
          fail "the completion of $program does not offer $option after \"$words\""
      elif [[ $bare =~ ^[a-z0-9]+(\|[a-z0-9,]+)+$ ]]; then
        values=${bare//|/ }
        if [ -n "${option:-}" ] && [[ $previous_token == "$option" || $previous_token == "[$option" ]]; then
          typed=("${path[@]}" "$option")
        else
          typed=("${path[@]}" "${positional[@]}")
        fi
        for value in $values; do
          word_in_page "$value" || fail "$program(1) lacks the value $value (of \"$words\")"
          offers "$program" "$value" "${typed[@]}" "" ||
            fail "the completion of $program does not offer $value after \"${typed[*]}\""
        done
      elif [[ $depth -eq 0 && $bare =~ ^[A-Z] ]]; then
        positional+=(0)
      fi
      if [[ $token == *\] || $token == *\) ]]; then depth=$((depth - 1)); fi
      previous_token=$token
    done
    option=
  done
  # The presets of kovraid-emu, named in a line of their own.
  if values=$(sed -n 's/^presets: //p' <<<"$help") && [ -n "$values" ]; then
    for value in $values; do
      word_in_page "$value" || fail "$program(1) lacks the preset $value"
      for option in --preset --create; do
        offers "$program" "$value" "$option" "" ||
          fail "the completion of $program does not offer the preset $value after $option"
      done
    done
  fi
}

declare -A completer
for program in kovraidctl kovraid-emu; do
  [ -f "$completion_dir/$program" ] || { echo "FAILED: no completion for $program" >&2; exit 1; }
  # shellcheck disable=SC1090
  source "$completion_dir/$program"
  spec=$(complete -p "$program") && [[ $spec =~ -F\ ([^ ]+) ]] ||
    { echo "FAILED: the completion of $program names no function" >&2; exit 1; }
  completer[$program]=${BASH_REMATCH[1]}
done
check_program kovraidctl "$ctl"
check_program kovraid-emu "$emu"
[ $failures -eq 0 ] || { echo "$failures failures" >&2; exit 1; }
echo "passed"
