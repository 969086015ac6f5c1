# Bash completion for titel-intro, titel-intro-record and titel-convert,
# installed under each program's name.

# The options of program $1, one a line: the option, then what its value is:
# nothing for an option without a value, "dir" or "file" for a path, "text"
# for free text, or the words it takes separated by "|".  The line "ARGS
# file" says that the program's other arguments are files.
_titel_intro_options() {
  case ${1##*/} in
    titel-intro)
      cat <<'END'
--window
--terminal
--dir        dir
--hold
--reduce-flashing
--scale      sharp|integer|nearest
--graphics   kitty|sixel|iterm|symbols|quadrants|sextants
--colors     full|256|16
--size       text
--speaker
--volume     text
--debug-sync
--help
--version
END
      ;;
    titel-intro-record)
      cat <<'END'
--dir        dir
--scenes     dir
--sound-log  file
--wav        file
--video      file
--speaker
--volume     text
--lossless
--frames     dir
--at         text
--keys       text
--reduce-flashing
--quiet
--help
--version
END
      ;;
    titel-convert)
      cat <<'END'
--fit
--center
--dither     none|diffusion|ordered
--help
--version
ARGS         file
END
      ;;
  esac
}

_titel_intro_complete() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev='' option value args='' words=''
  ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
  COMPREPLY=()
  while read -r option value; do
    if [[ $option == ARGS ]]; then
      args=$value
      continue
    fi
    words+=" $option"
    [[ $option == "$prev" && -n $value ]] || continue
    case $value in
      dir) mapfile -t COMPREPLY < <(compgen -d -- "$cur") ;;
      file) mapfile -t COMPREPLY < <(compgen -f -- "$cur") ;;
      text) ;;
      *) mapfile -t COMPREPLY < <(compgen -W "${value//|/ }" -- "$cur") ;;
    esac
    return 0
  done < <(_titel_intro_options "$1")
  if [[ $cur == -* || -z $args ]]; then
    mapfile -t COMPREPLY < <(compgen -W "$words" -- "$cur")
  elif [[ $args == file ]]; then
    mapfile -t COMPREPLY < <(compgen -f -- "$cur")
  fi
  return 0
}
complete -o filenames -F _titel_intro_complete titel-intro titel-intro-record titel-convert
