#!/usr/bin/env bash
# The lost-volume search over a disk image whose partition table was wiped: three volumes (FAT16,
# FAT32, NTFS) at its start, random bytes behind them up to the image's size. Prints the times of
# a plain read (cat) and of list --lost, fast and deep, in the same run, and their ratio to cat.
# The image is read once before the timings, so that all of them read it from the page cache.
# Usage: bash bench/lost_search_bench.sh [path to palisade-cli]   (BENCH_IMAGE_MIB, default 2048)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cli=${1:-$root/build/release/app/palisade-cli/palisade-cli}
mib=${BENCH_IMAGE_MIB:-2048}
[ -x "$cli" ] || { echo "no palisade-cli at $cli" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_DATA_HOME=$work/data XDG_CONFIG_HOME=$work/config
image=$work/disk.img
sh "$root/tests/engine/lost/make_lost_disk.sh" mbr3 "$image"
start=$(($(stat -c %s "$image") / 1048576))
head -c $(((mib - start) * 1048576)) /dev/urandom | dd of="$image" bs=1M seek="$start" conv=notrunc status=none
cat "$image" >/dev/null

seconds() {
  local t0 t1
  t0=$(date +%s.%N)
  "$@" >/dev/null
  t1=$(date +%s.%N)
  echo "$t1 - $t0" | bc -l
}
plain=$(seconds cat "$image")
fast=$(seconds "$cli" list --lost --quiet "$image")
deep=$(seconds "$cli" list --lost --deep --quiet "$image")
found=$("$cli" list --lost --quiet --json "$image" | grep -o '"file_system"' | wc -l)
printf 'image %d MiB, %d volumes found\n' "$mib" "$found"
printf 'cat               %7.2f s\n' "$plain"
printf 'list --lost       %7.2f s  ratio %.2f\n' "$fast" "$(echo "$fast / $plain" | bc -l)"
printf 'list --lost --deep %6.2f s  ratio %.2f\n' "$deep" "$(echo "$deep / $plain" | bc -l)"
