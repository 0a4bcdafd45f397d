#!/usr/bin/env bash
# The bash completion of quorvane-render: options, parameter identifiers,
# values in their units, programs, formats, and files after "--", with
# spaces in their names too; the parameter identifiers are those the
# renderer lists for the module.
#   completion_test.sh quorvane-render.bash RENDERER MODULE
set -u
# shellcheck source=/dev/null
source "$1" || { echo "FAIL cannot load $1"; exit 1; }
listing=$("$2" --module "$3" --list) || { echo "FAIL $2 --list"; exit 1; }
identifiers=$(awk '$1 ~ /^[0-9]+$/ { print $2 "=" }' <<<"$listing" | sort | paste -sd '|')
[[ -n $identifiers ]] || { echo "FAIL no parameters in: $listing"; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/qe-completion-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work" && touch -- -odd.wav take.wav "song take.wav" "my plot.png" "fx module.so" &&
  mkdir "two words"
failed=0
# complete WORDS... -> the sorted candidates for the last word, joined by "|",
# with the command line as bash hands it over (COMP_LINE, COMP_POINT; "="
# breaks words). WORDS are joined by blanks, as typed.
COMP_WORDBREAKS=$' \t\n"\'><=;|&(:'
complete_words() {
  COMP_LINE="quorvane-render $*"
  COMP_POINT=${#COMP_LINE}
  COMPREPLY=()
  _quorvane_render
  printf '%s\n' "${COMPREPLY[@]}" | sort | paste -sd '|'
}
expect() {
  local want=$1; shift
  local got
  got=$(complete_words "$@")
  if [[ $got == "$want" ]]; then echo "ok   $* -> $got"; else echo "FAIL $*: '$got', expected '$want'"; failed=1; fi
}
expect "--set" --se
expect "--|--block|--demo|--float|--format|--help|--list|--module|--output|--plot|--program|--quiet|--scale|--set|--snapshot|--tail|--version" --
expect "1|1.5" --snapshot e.png --scale 1
expect "--float|--format" --f
expect "--version" --vers
expect "Delay1=|Delay2=" --set Del
expect "$identifiers" --set ""
expect "-100%|-50%|0%|100%|50%" --set FeedBack1=
expect "12.5ms" --set Depth2=12
expect "off|on" --set slowmod=
expect "flac" --format fl
expect "1|10|11|12|13|14|15" --program 1
expect "take.wav" ta
expect "-odd.wav" -- -o
# Names with spaces: one candidate each, however the word so far is quoted.
expect "song take.wav" so
expect "song take.wav" 'song\ t'
expect "song take.wav" '"song t'
expect "song take.wav" "'song t"
expect "song take.wav" in.wav so
expect "song take.wav" -- so
expect "two words" -o tw
expect "two words" --demo 'two\ '
expect "my plot.png" --plot my
expect "fx module.so" --module fx
[ $failed = 0 ] && echo PASS
exit $failed
