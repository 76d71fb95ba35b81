#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the demo need (packages.txt) and those the
# programs use at run time (packages-run.txt), with sudo apt-get when not run as root.
# Idempotent: when everything is installed it only checks and returns.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
mapfile -t wanted < <(cat "$here/packages-run.txt" "$here/packages.txt" | grep -vE '^\s*(#|$)')
missing=()
for pkg in "${wanted[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$pkg")
  fi
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi
echo "setup: installing ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
# One install at a time when several checkouts set up side by side.
exec 9>/tmp/palisade-apt.lock
flock 9
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
