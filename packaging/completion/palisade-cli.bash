# bash completion for palisade-cli: commands, each command's options, drive and volume numbers as
# `palisade-cli list` numbers them, categories, and files where a command takes a path.

_palisade_cli_drives() {
  "$1" list --all --json 2>/dev/null | grep -oE '\{"number":[0-9]+,"path"' | grep -oE '[0-9]+'
}

# The volume numbers of drive $2 (an image's volumes are not in the list: probe shows them).
_palisade_cli_volumes() {
  [ -n "$2" ] || return 0
  "$1" list --all --json 2>/dev/null | sed 's/{"number":\([0-9]*\),"path"/\n\1 /g' |
    awk -v drive="$2" '$1 == drive' |
    grep -oE '"number":[0-9]+,"kind":"volume"' | grep -oE '[0-9]+' | sort -un
}

_palisade_cli() {
  local cur prev words cword
  if declare -F _init_completion >/dev/null; then
    _init_completion || return
  else
    cur="${COMP_WORDS[COMP_CWORD]}" prev="${COMP_WORDS[COMP_CWORD - 1]}"
    words=("${COMP_WORDS[@]}") cword=$COMP_CWORD
  fi
  local program="${words[0]}"
  local commands="list probe scan ls types recover image help"
  if [ "$cword" -eq 1 ]; then
    COMPREPLY=($(compgen -W "$commands --help --version" -- "$cur"))
    return
  fi
  local command="${words[1]}" options=""
  case "$command" in
    list) options="--all --json --watch --lost --deep --drive" ;;
    probe) options="--drive --volume --start --count --json" ;;
    scan) options="--drive --volume --lost --deep --gap --whole --fast --pro --resume --restart --quiet --json" ;;
    ls) options="--drive --volume --lost --deep --gap --whole --fast --pro --json" ;;
    types) options="--drive --volume --lost --deep --gap --whole --category --fast --pro --json --list" ;;
    recover) options="--drive --volume --lost --deep --gap --whole --all --category --to --keep-folders --no-report --force --fast --pro --json" ;;
    image) options="--drive --volume --lost --deep --to --map --force --json" ;;
    help) COMPREPLY=($(compgen -W "$commands" -- "$cur")); return ;;
    *) return ;;
  esac
  case "$prev" in
    --drive) COMPREPLY=($(compgen -W "$(_palisade_cli_drives "$program")" -- "$cur")); return ;;
    --volume)
      local drive="" i
      for ((i = 2; i < cword; i++)); do [ "${words[i]}" = --drive ] && drive="${words[i + 1]}"; done
      COMPREPLY=($(compgen -W "$(_palisade_cli_volumes "$program" "$drive")" -- "$cur"))
      return ;;
    --category) COMPREPLY=($(compgen -W "photo audio video document archive others" -- "$cur")); return ;;
    --start | --count | --lost | --gap) return ;;
    --to)
      if [ "$command" = image ]; then COMPREPLY=($(compgen -f -- "$cur")); else COMPREPLY=($(compgen -d -- "$cur")); fi
      compopt -o filenames 2>/dev/null
      return ;;
    --map) COMPREPLY=($(compgen -f -- "$cur")); compopt -o filenames 2>/dev/null; return ;;
  esac
  if [[ "$cur" == -* ]]; then
    COMPREPLY=($(compgen -W "$options --help" -- "$cur"))
  else
    COMPREPLY=($(compgen -f -- "$cur"))
    compopt -o filenames 2>/dev/null
  fi
}
complete -F _palisade_cli palisade-cli
