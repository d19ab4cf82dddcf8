# Bash completion for reelkpr, installed as
# share/bash-completion/completions/reelkpr: the long commands and each
# one's options, the orders after --by, the encodings after --encoding, a
# folder after --dir, --check and --repair, and a file name where a command
# takes one.

_reelkpr() {
  local cur=${COMP_WORDS[COMP_CWORD]}
  local prev=${COMP_WORDS[COMP_CWORD - 1]}
  local commands="--export --export-types --import --import-types --report --find --check --repair"
  local orders="index title mpaa genre starring costarring producer director"
  COMPREPLY=()

  case $prev in
    --by)
      mapfile -t COMPREPLY < <(compgen -W "$orders" -- "$cur")
      return
      ;;
    --dir)
      mapfile -t COMPREPLY < <(compgen -d -- "$cur")
      return
      ;;
    --encoding)
      mapfile -t COMPREPLY < <(compgen -W "utf-8 cp1252 latin1" -- "$cur")
      return
      ;;
    --delimiter)
      mapfile -t COMPREPLY < <(compgen -W "tab" -- "$cur")
      return
      ;;
    --where | --find | --columns) return ;;  # a condition, a text or a map of the user's own
  esac

  # The command on the line so far, if any: the first one given (--find
  # after --export is one of its options).
  local word command=
  for word in "${COMP_WORDS[@]:1:COMP_CWORD-1}"; do
    case $word in
      --export | --export-types | --import | --import-types | --report | --find | --check | --repair)
        command=$word
        break
        ;;
    esac
  done

  if [[ $cur == --by=* ]]; then
    mapfile -t COMPREPLY < <(compgen -P --by= -W "$orders" -- "${cur#--by=}")
    return
  fi
  if [[ $cur == -* ]]; then
    case $command in
      "") mapfile -t COMPREPLY < <(compgen -W "$commands --dir --help --version" -- "$cur") ;;
      --export) mapfile -t COMPREPLY < <(compgen -W "--by --where --find --dir" -- "$cur") ;;
      --report) mapfile -t COMPREPLY < <(compgen -W "--by --where --find --compact --dir" -- "$cur") ;;
      --find) mapfile -t COMPREPLY < <(compgen -W "--where --by --dir" -- "$cur") ;;
      --import)
        mapfile -t COMPREPLY < <(compgen -W "--delimiter --encoding --columns --skip-existing --dir" -- "$cur")
        ;;
      --import-types) mapfile -t COMPREPLY < <(compgen -W "--delimiter --encoding --columns --dir" -- "$cur") ;;
      *) mapfile -t COMPREPLY < <(compgen -W "--dir" -- "$cur") ;;
    esac
    return
  fi
  case $command in
    "" | --find) ;;  # option letters, or the text to find: nothing to offer
    --check | --repair) mapfile -t COMPREPLY < <(compgen -d -- "$cur") ;;
    *) mapfile -t COMPREPLY < <(compgen -f -- "$cur") ;;
  esac
}

complete -o filenames -F _reelkpr reelkpr
