#!/usr/bin/env bash
# The Debian package as CPack builds it: lintian finds no error, its dependencies are packages this
# machine knows, and dpkg installs it into a throw-away root (its own dpkg database, nothing of the
# system's touched), where the CLI runs with its texts and man page, and removes it without a trace.
set -euo pipefail
build="$(cd "$1" && pwd)"
fail() { echo "FAIL: $*" >&2; exit 1; }
for tool in cpack dpkg dpkg-deb dpkg-shlibdeps; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed (dpkg-dev)"; exit 0; }
done
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
(cd "$build" && cpack -G DEB -B "$work/package" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log" >&2; fail "cpack"; }
deb="$(ls "$work"/package/palisade_*.deb)"

if command -v lintian >/dev/null; then
  lintian --fail-on error "$deb" 2>&1 | grep -v 'running with root privileges' >"$work/lintian.log" || true
  ! grep -q '^E:' "$work/lintian.log" || { cat "$work/lintian.log" >&2; fail "lintian reports errors"; }
else
  echo "skipped: lintian is not installed"
fi

depends="$(dpkg-deb -f "$deb" Depends)"
grep -q 'fonts-dejavu-core' <<<"$depends" || fail "Depends lacks the run-time packages: $depends"
grep -q 'libqt6widgets6\|libarchive13' <<<"$depends" || fail "Depends lacks the libraries: $depends"
for name in $(tr ',' '\n' <<<"$depends" | sed 's/(.*)//; s/ //g'); do
  dpkg-query -W "$name" >/dev/null 2>&1 || fail "Depends names $name, which this machine does not have"
done

root="$work/root"
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/triggers"
: >"$root/var/lib/dpkg/status"
# The root has none of the libraries: they are this machine's, so their checks are forced.
dpkg --root="$root" --force-depends --force-not-root -i "$deb" >"$work/dpkg.log" 2>&1 ||
  { cat "$work/dpkg.log" >&2; fail "dpkg -i"; }
dpkg --root="$root" -s palisade | grep -q '^Status: install ok installed' || fail "not installed"
for file in usr/bin/palisade usr/bin/palisade-cli usr/share/palisade/config.ini usr/share/palisade/Languages/English.ini \
  usr/share/man/man1/palisade-cli.1.gz usr/share/applications/palisade.desktop usr/share/doc/palisade/copyright \
  usr/share/bash-completion/completions/palisade-cli usr/share/zsh/vendor-completions/_palisade-cli; do
  [ -f "$root/$file" ] || fail "the package has no /$file"
done
XDG_DATA_HOME="$work/data" "$root/usr/bin/palisade-cli" --version | grep -q '^palisade-cli ' || fail "the CLI does not run"
man -l "$root/usr/share/man/man1/palisade-cli.1.gz" 2>/dev/null | grep -q 'EXIT STATUS' || fail "the man page does not read"

dpkg --root="$root" -r palisade >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log" >&2; fail "dpkg -r"; }
left="$(find "$root" -mindepth 1 -not -path "$root/var" -not -path "$root/var/lib" -not -path "$root/var/lib/dpkg*" | head)"
[ -z "$left" ] || fail "left behind after removal: $left"
echo "Debian package: $(basename "$deb"), $(stat -c %s "$deb") bytes; all checks passed"
