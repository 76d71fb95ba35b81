#!/usr/bin/env bash
# Shell completion of palisade-cli, run as the shells run it: bash's completion function on words
# typed (with and without the bash-completion package's helpers), every option of every command's
# help offered, drive and volume numbers from `list --json`; zsh's on a pseudo-terminal and fish's
# through `complete -C` on the same words.
set -euo pipefail
build="$(cd "$1" && pwd)"
source_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
completion="$source_dir/packaging/completion"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

mkdir "$work/bin"
ln -s "$build/app/palisade-cli/palisade-cli" "$work/bin/palisade-cli"
export PATH="$work/bin:$PATH" XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config"
truncate -s 4M "$work/a.img" "$work/b.img"
mkfs.vfat "$work/b.img" >/dev/null  # drive 1 holds volume 1; drive 0 none
export PALISADE_DRIVES="$work/a.img:$work/b.img"

# complete WORDS...: what bash offers for the last word.
cat >"$work/complete.bash" <<'SCRIPT'
complete_words() {
  COMP_WORDS=("$@") COMP_CWORD=$(($# - 1)) COMP_LINE="$*" COMP_POINT=${#COMP_LINE}
  COMPREPLY=()
  _palisade_cli
  printf '%s\n' "${COMPREPLY[@]}" | sort
}
SCRIPT

run_bash() {  # $1: "plain" or "bash-completion"; the rest: the checks
  local mode="$1"
  bash -c '
    set -euo pipefail
    [ "$1" = plain ] || source /usr/share/bash-completion/bash_completion
    source "$2/palisade-cli.bash"
    source "$3/complete.bash"
    complete -p palisade-cli | grep -q -- "-F _palisade_cli" || { echo "not registered"; exit 1; }
    echo "commands: $(complete_words palisade-cli "" | tr "\n" " ")"
    echo "sc: $(complete_words palisade-cli sc | tr "\n" " ")"
    echo "help: $(complete_words palisade-cli help re | tr "\n" " ")"
    echo "drive: $(complete_words palisade-cli scan --drive "" | tr "\n" " ")"
    echo "volume 1: $(complete_words palisade-cli scan --drive 1 --volume "" | tr "\n" " ")"
    echo "volume 0: $(complete_words palisade-cli scan --drive 0 --volume "" | tr "\n" " ")"
    echo "category: $(complete_words palisade-cli recover x.img --category "" | tr "\n" " ")"
    for command in list probe scan ls types recover image; do
      echo "options $command: $(complete_words palisade-cli "$command" -- | tr "\n" " ")"
    done
    cd "$3" && echo "file: $(complete_words palisade-cli probe a. | tr "\n" " ")"
  ' _ "$mode" "$completion" "$work"
}

modes=(plain)
if [ -f /usr/share/bash-completion/bash_completion ]; then modes+=(bash-completion); else
  echo "skipped: bash completion with the bash-completion package's helpers (not installed)"; fi
for mode in "${modes[@]}"; do
  out="$(run_bash "$mode")" || fail "$mode: $out"
  expect() { grep -qxF -- "$1" <<<"$out" || fail "$mode: expected '$1' in:"$'\n'"$out"; }
  expect "commands: --help --version help image list ls probe recover scan types "
  expect "sc: scan "
  expect "help: recover "
  expect "drive: 0 1 "
  expect "volume 1: 1 "
  expect "volume 0:  "
  expect "category: archive audio document others photo video "
  expect "file: a.img "
  for command in list probe scan ls types recover image; do
    offered="$(grep "^options $command: " <<<"$out")"
    while read -r flag; do
      grep -q -- " $flag " <<<"$offered " || fail "$mode: $command's $flag is not completed"
    done < <(palisade-cli help "$command" | sed -n '/^options:/,/^$/p' | grep -oE '^  --[a-z-]+' | sed 's/^  //')
  done
done

if command -v zsh >/dev/null; then
  zsh -n "$completion/_palisade-cli" || fail "zsh cannot read _palisade-cli"
  # An interactive zsh on a pseudo-terminal, its compadd noting every match it is given.
  cat >"$work/complete.zsh" <<'SCRIPT'
zmodload zsh/zpty
zpty z zsh -f -i
zpty -w z "PROMPT=''; fpath=($1 \$fpath); autoload -U compinit; compinit -u -D"
zpty -w z 'compadd () { if [[ ${@[1,(i)(-|--)]} == *-(O|A|D)\ * ]]; then builtin compadd "$@"; return $?; fi
  typeset -a hits; builtin compadd -A hits "$@"; (( $#hits )) && print -l -- $hits >> '"$2"'; builtin compadd "$@"; }'
zpty -w z 'finished () { print >> '"$2"'.done; exit; }; comppostfuncs=(finished)'
zpty -w z "$3"$'\t'
integer i
for (( i = 0; i < 100; i++ )); do [[ -e $2.done ]] && break; sleep 0.05; done
zpty -d z 2>/dev/null
SCRIPT
  zsh_offers() {
    rm -f "$work/zsh.out" "$work/zsh.out.done"
    timeout 30 zsh -f "$work/complete.zsh" "$completion" "$work/zsh.out" "$1" >/dev/null 2>&1 || true
    sort -u "$work/zsh.out" 2>/dev/null | tr '\n' ' '
  }
  [ "$(zsh_offers 'palisade-cli rec')" = "recover " ] || fail "zsh: commands: '$(zsh_offers 'palisade-cli rec')'"
  [ "$(zsh_offers 'palisade-cli scan --drive ')" = "0 1 " ] || fail "zsh: drives: '$(zsh_offers 'palisade-cli scan --drive ')'"
  [ "$(zsh_offers 'palisade-cli ls --drive 1 --volume ')" = "1 " ] || fail "zsh: volumes"
  [ "$(zsh_offers 'palisade-cli types x --category ')" = "archive audio document others photo video " ] ||
    fail "zsh: categories: '$(zsh_offers 'palisade-cli types x --category ')'"
  offered=" $(zsh_offers 'palisade-cli recover x.img --')"
  while read -r flag; do
    grep -q -- " $flag " <<<"$offered" || fail "zsh: recover's $flag is not completed ($offered)"
  done < <(palisade-cli help recover | sed -n '/^options:/,/^$/p' | grep -oE '^  --[a-z-]+' | sed 's/^  //')
else
  echo "skipped: zsh is not installed"
fi
if command -v fish >/dev/null; then
  fish --no-execute "$completion/palisade-cli.fish" || fail "fish cannot read palisade-cli.fish"
  offered="$(fish --no-config -c "source $completion/palisade-cli.fish; complete -C 'palisade-cli rec'; complete -C 'palisade-cli scan --drive '; complete -C 'palisade-cli ls --drive 1 --volume '; complete -C 'palisade-cli types x --category ph'" | cut -f1 | tr '\n' ' ')"
  [ "$offered" = "recover 0 1 1 photo " ] || fail "fish offered '$offered'"
else
  echo "skipped: fish is not installed"
fi
echo "completion: all checks passed"
