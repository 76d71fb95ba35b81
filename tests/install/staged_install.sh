#!/usr/bin/env bash
# An install staged with DESTDIR under another prefix: the programs there find their texts through
# <exe>/../share/palisade, are stripped, and the desktop program says so plainly when the texts are
# gone. The menu entry and the metainfo pass their validators.
set -euo pipefail
build="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
prefix=/opt/palisade-staged
DESTDIR="$work/stage" cmake --install "$build" --prefix "$prefix" >/dev/null
root="$work/stage$prefix"
export XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config"
fail() { echo "FAIL: $*" >&2; exit 1; }

# Stripped unless the build is a Debug one.
build_type="$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build/CMakeCache.txt")"
for program in palisade-cli palisade; do
  [ -x "$root/bin/$program" ] || { [ "$program" = palisade ] && continue; fail "no $program installed"; }
  if [ "$build_type" != Debug ] && command -v file >/dev/null; then
    file -b "$root/bin/$program" | grep -q ', stripped' || fail "$program is not stripped"
  fi
done
"$root/bin/palisade-cli" --version | grep -qx 'palisade-cli [0-9.]*' || fail "the installed CLI does not run"
[ -f "$root/share/palisade/config.ini" ] && [ -f "$root/share/palisade/Languages/English.ini" ] ||
  fail "the texts are not installed"

for file in share/man/man1/palisade-cli.1.gz share/bash-completion/completions/palisade-cli \
  share/fish/vendor_completions.d/palisade-cli.fish; do
  [ -f "$root/$file" ] || fail "$file is not installed"
done
ls "$root"/share/zsh/*/_palisade-cli >/dev/null || fail "the zsh completion is not installed"

if [ -x "$root/bin/palisade" ]; then
  [ -f "$root/share/man/man1/palisade.1.gz" ] || fail "palisade(1) is not installed"
  for size in 16 22 24 32 48 64 128 256 512; do
    [ -f "$root/share/icons/hicolor/${size}x${size}/apps/palisade.png" ] || fail "no ${size} px icon"
  done
  [ -f "$root/share/icons/hicolor/scalable/apps/palisade.svg" ] || fail "no SVG icon"
  if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$root/share/applications/palisade.desktop" || fail "desktop-file-validate"
  else
    echo "skipped: desktop-file-validate is not installed (desktop-file-utils)"
  fi
  if command -v appstreamcli >/dev/null; then
    appstreamcli validate --no-net "$root/share/metainfo/com.tervano.Palisade.metainfo.xml" ||
      fail "appstreamcli validate"
  else
    echo "skipped: appstreamcli is not installed (appstream)"
  fi

  # With its texts beside it under share/palisade, the desktop program starts and stays up.
  export QT_QPA_PLATFORM=offscreen
  "$root/bin/palisade" 2>"$work/gui.err" &
  gui=$!
  sleep 2
  kill -0 "$gui" 2>/dev/null || { cat "$work/gui.err" >&2; fail "the installed desktop program ended at once"; }
  kill "$gui"; wait "$gui" 2>/dev/null || true
  ! grep -q 'were not found' "$work/gui.err" || fail "the installed desktop program did not find its texts"

  # Without them it ends at once with 1, naming where it looked.
  mv "$root/share/palisade" "$root/share/palisade.away"
  status=0
  timeout 20 "$root/bin/palisade" 2>"$work/gui.err" || status=$?
  [ "$status" -eq 1 ] || fail "without its texts the desktop program ended with $status"
  grep -q "were not found in .*$prefix/share/palisade/" "$work/gui.err" || { cat "$work/gui.err" >&2; fail "no clear error"; }
fi
echo "staged install: all checks passed"
