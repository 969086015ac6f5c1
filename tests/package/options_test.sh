#!/usr/bin/env bash
# Every program's options, as its --help lists them, are the options of its
# manual page (dist/man/) and of its bash completion (dist/completion.bash);
# and the completion completes them and their values.
#
#   options_test.sh SOURCE_DIR NAME=PROGRAM...   (NAME: the installed name)
set -euo pipefail
source_dir=$1
shift
status=0
problem() {
  echo "options_test: $*" >&2
  status=1
}
# shellcheck source=dist/completion.bash
source "$source_dir/dist/completion.bash"

for pair in "$@"; do
  name=${pair%%=*} program=${pair#*=}
  help=$("$program" --help) || problem "$name --help failed"
  # An option is listed on a line of its own: indented, then --name.
  from_help=$(grep -oE '^ {1,12}--[a-z][a-z0-9-]*' <<<"$help" | tr -d ' ' | sort -u)
  [ -n "$from_help" ] || problem "$name --help lists no options"
  pages=("$source_dir"/dist/man/"$name".[0-9].scd)
  [ -f "${pages[0]}" ] || problem "no manual page dist/man/$name.N.scd"
  from_man=$(grep -ohE '^\*--[a-z][a-z0-9-]*\*' "${pages[@]}" | tr -d '*' | sort -u)
  from_completion=$(_titel_intro_options "$name" | awk '$1 ~ /^--/ { print $1 }' | sort -u)
  for source in man completion; do
    file="dist/man/$name.N.scd (a line *--option*)"
    [ $source = completion ] && file="dist/completion.bash (_titel_intro_options $name)"
    listed=$from_man
    [ $source = completion ] && listed=$from_completion
    missing=$(comm -23 <(echo "$from_help") <(echo "$listed") | tr '\n' ' ')
    extra=$(comm -13 <(echo "$from_help") <(echo "$listed") | tr '\n' ' ')
    [ -z "$missing" ] || problem "$name --help lists ${missing}but $file does not"
    [ -z "$extra" ] || problem "$file lists ${extra}but $name --help does not"
  done
done

# complete WORD... : what the completion offers for the last word.
complete_words() {
  COMP_WORDS=("$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _titel_intro_complete "$1" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | tr '\n' ' ' | sed 's/ $//'
}
expect() {
  local want=$1
  shift
  local got
  got=$(complete_words "$@")
  [ "$got" = "$want" ] || problem "completing \"$*\" gives \"$got\", not \"$want\""
}

work=$(mktemp -d "${TMPDIR:-/tmp}/options-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/scenes" "$work/shots"
touch "$work/sound.wav" "$work/scenes.txt"
cd "$work"
expect "--terminal" titel-intro --te
expect "--help" titel-convert --he
expect "--scenes --sound-log --speaker" titel-intro-record --s
expect "scenes shots" titel-intro-record --scenes ""
expect "scenes" titel-intro-record --frames sc
expect "scenes scenes.txt" titel-intro-record --wav sc
expect "" titel-intro-record --keys ""
# A program without other arguments offers its options; the converter files.
expect "$(_titel_intro_options titel-intro | awk '{ print $1 }' | LC_ALL=C sort | tr '\n' ' ' |
  sed 's/ $//')" titel-intro ""
expect "scenes scenes.txt" titel-convert sc
expect "diffusion" titel-convert --dither d
# An option that takes one of some words.
_titel_intro_options() { echo "--mode   one|two|three"; }
expect "three two" other --mode t
exit $status
