#!/usr/bin/env bash
# Takes the metainfo's screenshot (main.png) of the real desktop program: its start page on a
# virtual screen, cropped to its window. Needs Xvfb, xdotool and ImageMagick's import.
#   bash packaging/screenshots/take.sh build/release/app/palisade/palisade [DISPLAY]
set -euo pipefail
program="$(realpath "$1")"
display="${2:-:92}"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
work="$(mktemp -d)"
Xvfb "$display" -screen 0 1280x860x24 >/dev/null 2>&1 &
xvfb=$!
trap 'kill "${gui:-}" "$xvfb" 2>/dev/null; rm -rf "$work"' EXIT
sleep 1
# A user of its own: no earlier scan, the default language.
DISPLAY="$display" XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" "$program" >/dev/null 2>&1 &
gui=$!
window=""
for _ in $(seq 50); do
  window="$(DISPLAY="$display" xdotool search --onlyvisible --name 'Palisade File Recovery' 2>/dev/null | head -1 || true)"
  [ -n "$window" ] && break
  sleep 0.2
done
[ -n "$window" ] || { echo "the window did not show" >&2; exit 1; }
sleep 1
DISPLAY="$display" import -window "$window" "$here/main.png"
echo "wrote $here/main.png"
