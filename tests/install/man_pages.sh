#!/usr/bin/env bash
# The man pages the build wrote: no warnings from mandoc's lint or man's formatter, and every
# command and option the help names is in palisade-cli(1) with the exit codes.
set -euo pipefail
build="$1"
cli="$build/app/palisade-cli/palisade-cli"
fail() { echo "FAIL: $*" >&2; exit 1; }
for page in palisade-cli palisade; do
  man="$build/packaging/$page.1"
  [ -s "$man" ] || fail "$man was not written"
  if command -v mandoc >/dev/null; then
    lint="$(mandoc -T lint -W warning "$man" 2>&1 || true)"
    [ -z "$lint" ] || fail "mandoc -T lint $page.1: $lint"
  else
    echo "skipped: mandoc is not installed"
  fi
  if command -v man >/dev/null && command -v groff >/dev/null; then
    warnings="$(MANWIDTH=80 man --warnings -l "$man" 2>&1 >/dev/null || true)"
    [ -z "$warnings" ] || fail "man --warnings $page.1: $warnings"
  fi
done

text="$(MANWIDTH=200 man -l "$build/packaging/palisade-cli.1" 2>/dev/null | col -b)"
mapfile -t commands < <("$cli" help | sed -n '/^commands:/,/^$/p' | awk 'NF>1 {print $1}')
[ "${#commands[@]}" -ge 7 ] || fail "help lists ${#commands[@]} commands"
for command in "${commands[@]}"; do
  grep -q "^   $command\$" <<<"$text" || fail "no section for $command"
  while read -r flag; do
    grep -qF -- "$flag" <<<"$text" || fail "$command's $flag is not in the man page"
  done < <("$cli" help "$command" | sed -n '/^options:/,/^$/p' | grep -oE '^  [^ ]+( [A-Z.]+)?' | sed 's/^  //')
done
for code in 0 1 2 3 128+N; do grep -q "^       $code " <<<"$text" || fail "exit code $code missing"; done
for section in "EXIT STATUS" ENVIRONMENT FILES EXAMPLES "SEE ALSO"; do
  grep -q "^$section" <<<"$text" || fail "no $section"
done
echo "man pages: all checks passed"
