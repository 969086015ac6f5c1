#!/usr/bin/env bash
# Every program's options, as its --help lists them, are the options of its
# manual page and of its bash completion as the build wrote them (from the
# program's option table); every form of a value that --help or the manual
# page shows, filled in, is taken by the program; and the completion
# completes the options and their values.
#
#   options_test.sh BUILD_DIR NAME=PROGRAM...   (NAME: the installed name)
set -euo pipefail
build_dir=$1
shift
status=0
problem() {
  echo "options_test: $*" >&2
  status=1
}
completion=$build_dir/dist/completion.bash
[ -f "$completion" ] || {
  echo "options_test: no $completion (built by the target completion)" >&2
  exit 1
}
# shellcheck source=/dev/null
source "$completion"

work=$(mktemp -d "${TMPDIR:-/tmp}/options-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/dir"

# The manual page's OPTIONS section as the reader sees the lines that name
# an option: "--size COLSxROWS", without the fonts.
man_forms() {
  zcat "$1" | awk '/^\.SH /{ inside = ($2 == "OPTIONS") } inside && /^\\fB--/' |
    sed -e 's/\\f[BIRP]//g' -e 's/\\&//g' -e 's/\\-/-/g'
}
# --help's lines that name an option: "--size COLSxROWS".
help_forms() {
  grep -E '^ {1,12}--[a-z]' | sed -E 's/^ +//; s/  .*//'
}

# The values that a form stands for, one a line: each of its words
# (a|b|c), with every capital placeholder in it filled in: N with 0 and
# with 100 (the volume's range), COLS and ROWS with 80 and 24, WIDTH and
# HEIGHT with 1280 and 960, SECONDS with 8.5, DIR with a folder, FILE with
# a file name, TEXT with a word.  Fails on a placeholder it does not know.
examples() {
  local alternative word filled rest
  local IFS='|'
  for alternative in $1; do
    filled=('')
    rest=$alternative
    while [ -n "$rest" ]; do
      if [[ $rest =~ ^([A-Z]+)(.*)$ ]]; then
        word=${BASH_REMATCH[1]} rest=${BASH_REMATCH[2]}
        local values=()
        case $word in
          N) values=(0 100) ;;
          COLS) values=(80) ;;
          ROWS) values=(24) ;;
          WIDTH) values=(1280) ;;
          HEIGHT) values=(960) ;;
          SECONDS) values=(8.5) ;;
          DIR) values=("$work/dir") ;;
          FILE) values=("$work/out.wav") ;;
          TEXT) values=(abc) ;;
          *)
            echo "no example for $word" >&2
            return 1
            ;;
        esac
        local next=() f v
        for f in "${filled[@]}"; do
          for v in "${values[@]}"; do next+=("$f$v"); done
        done
        filled=("${next[@]}")
      else
        [[ $rest =~ ^([^A-Z]+)(.*)$ ]]
        word=${BASH_REMATCH[1]} rest=${BASH_REMATCH[2]}
        filled=("${filled[@]/%/$word}")
      fi
    done
    printf '%s\n' "${filled[@]}"
  done
}

# accepts NAME PROGRAM WHERE FORM: the program takes the option with every
# value its form stands for (it reads its options in order, so --help after
# them shows whether they were taken).
accepts() {
  local name=$1 program=$2 where=$3 form=$4 option values value
  option=${form%%[ []*}
  case $form in
    *"[="*"]")
      value=${form#*\[=}
      value=${value%]}
      values=$(examples "$value") || {
        problem "$where: $form: $(examples "$value" 2>&1 >/dev/null)"
        return
      }
      "$program" "$option" --help >/dev/null 2>&1 ||
        problem "$where shows $form, but $name refuses $option alone"
      while read -r value; do
        "$program" "$option=$value" --help >/dev/null 2>&1 ||
          problem "$where shows $form, but $name refuses $option=$value"
      done <<<"$values"
      ;;
    *" "*)
      values=$(examples "${form#* }") || {
        problem "$where: $form: $(examples "${form#* }" 2>&1 >/dev/null)"
        return
      }
      while read -r value; do
        "$program" "$option" "$value" --help >/dev/null 2>&1 ||
          problem "$where shows $form, but $name refuses $option $value"
      done <<<"$values"
      ;;
    *)
      "$program" "$option" --help >/dev/null 2>&1 || problem "$where shows $form, but $name refuses it"
      ;;
  esac
}

for pair in "$@"; do
  name=${pair%%=*} program=${pair#*=}
  help=$("$program" --help) || problem "$name --help failed"
  # An option is listed on a line of its own: indented, then --name.
  from_help=$(grep -oE '^ {1,12}--[a-z][a-z0-9-]*' <<<"$help" | tr -d ' ' | sort -u)
  [ -n "$from_help" ] || problem "$name --help lists no options"
  pages=("$build_dir"/dist/man/"$name".[0-9].gz)
  if [ -f "${pages[0]}" ]; then
    from_man=$(man_forms "${pages[0]}" | grep -oE '^--[a-z][a-z0-9-]*' | sort -u)
  else
    echo "options_test: no manual page $name.N.gz in $build_dir/dist/man (scdoc missing?)" >&2
    from_man=$from_help
  fi
  from_completion=$(_titel_intro_options "$name" | awk '$1 ~ /^--/ { print $1 }' | sort -u)
  for source in man completion; do
    file="the manual page $name"
    [ $source = completion ] && file="the completion (_titel_intro_options $name)"
    listed=$from_man
    [ $source = completion ] && listed=$from_completion
    missing=$(comm -23 <(echo "$from_help") <(echo "$listed") | tr '\n' ' ')
    extra=$(comm -13 <(echo "$from_help") <(echo "$listed") | tr '\n' ' ')
    [ -z "$missing" ] || problem "$name --help lists ${missing}but $file does not"
    [ -z "$extra" ] || problem "$file lists ${extra}but $name --help does not"
  done

  while read -r form; do
    accepts "$name" "$program" "$name --help" "$form"
  done < <(help_forms <<<"$help")
  if [ -f "${pages[0]}" ]; then
    while read -r form; do
      accepts "$name" "$program" "the manual page $name" "$form"
    done < <(man_forms "${pages[0]}")
  fi
done

# The check above can fail: a value that is not of the form is refused.
for pair in "$@"; do
  name=${pair%%=*} program=${pair#*=}
  case $name in
    titel-intro) refused=("--size 120_x_40" "--volume 101" "--scale wide" "--window=yes") ;;
    titel-intro-record) refused=("--volume 101" "--volume -1" "--at soon") ;;
    titel-convert) refused=("--dither=random" "--fit=yes") ;;
    *) refused=() ;;
  esac
  for args in "${refused[@]}"; do
    # shellcheck disable=SC2086
    if "$program" $args --help >/dev/null 2>&1; then problem "$name takes $args"; fi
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

mkdir "$work/c" "$work/c/scenes" "$work/c/shots"
touch "$work/c/sound.wav" "$work/c/scenes.txt"
cd "$work/c"
expect "--terminal" titel-intro --te
expect "--help" titel-convert --he
expect "--scenes --sound-log --speaker" titel-intro-record --s
expect "scenes shots" titel-intro-record --scenes ""
expect "scenes" titel-intro-record --frames sc
expect "scenes scenes.txt" titel-intro-record --wav sc
expect "" titel-intro-record --keys ""
expect "sharp" titel-intro --scale sh
# A program without other arguments offers its options; the converter files.
expect "$(_titel_intro_options titel-intro | awk '{ print $1 }' | LC_ALL=C sort | tr '\n' ' ' |
  sed 's/ $//')" titel-intro ""
expect "scenes scenes.txt" titel-convert sc
expect "diffusion" titel-convert --dither d
# An option that takes one of some words.
_titel_intro_options() { echo "--mode   one|two|three"; }
expect "three two" other --mode t
exit $status
