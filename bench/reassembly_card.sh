#!/usr/bin/env bash
# Photos in pieces on a quick-formatted camera card, and what each tool gives back of them. Builds
# a FAT32 card with mtools (4 KiB clusters, files in the root folder, which a format empties): 60
# small photos, every other one deleted, then larger photos written into the holes so that each
# runs on past the live photos between them, those deleted too, and the card quick-formatted
# (mkfs.vfat over it): only carving can find them. The photos are ImageMagick's, of four kinds
# (4:2:0 and 4:4:4 sampling, each with and without restart markers put in by jpegtran). Recovers
# with palisade-cli (the professional scan), tsk_recover, and PhotoRec in its default and its
# brute-force mode, and counts the originals each gave back byte for byte (by MD5, whatever the
# name); then times palisade-cli's scan against a plain read of the card.
# Usage: bash bench/reassembly_card.sh [palisade-cli] [work folder]
#   RC_SMALL (60) and RC_LARGE (14): the photos of each size; RC_CARD_MIB (300; FAT32 needs 65525 clusters): the card's size;
#   RC_BEFORE_CLI: an older palisade-cli whose scan of the card is timed too.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cli=${1:-$root/build/release/app/palisade-cli/palisade-cli}
work=${2:-$(mktemp -d)}
small=${RC_SMALL:-60}
large=${RC_LARGE:-14}
mib=${RC_CARD_MIB:-300}
[ -x "$cli" ] || { echo "no palisade-cli at $cli" >&2; exit 2; }
for tool in mkfs.vfat mcopy mdel convert jpegtran tsk_recover ifind istat photorec md5sum bc; do
  command -v "$tool" >/dev/null || { echo "needs $tool" >&2; exit 2; }
done
mkdir -p "$work/orig/small" "$work/orig/large"
export XDG_DATA_HOME=$work/xdg-data XDG_CONFIG_HOME=$work/xdg-config MTOOLS_SKIP_CHECK=1

# photo OUT SIZE SEED: one of the four kinds, by seed.
photo() {
  local out=$1 size=$2 seed=$3 sampling=4:2:0 restart=0
  [ $((seed % 2)) -eq 1 ] && sampling=4:4:4
  [ $((seed / 2 % 2)) -eq 1 ] && restart=$((4 + seed % 5))
  if [ "$restart" -eq 0 ]; then
    convert -size "$size" -seed "$seed" plasma: -sampling-factor "$sampling" -quality 88 "jpg:$out"
  else
    convert -size "$size" -seed "$seed" plasma: -sampling-factor "$sampling" -quality 88 jpg:- |
      jpegtran -restart "$restart" -outfile "$out"
  fi
}

card=$work/formatted.img
if [ ! -f "$card" ]; then
  truncate -s "${mib}M" "$card"
  mkfs.vfat -F 32 -s 8 "$card" >/dev/null
  m="-i $card"
  for n in $(seq 1 "$small"); do
    f=$(printf 'IMG_%04d.JPG' "$n")
    photo "$work/orig/small/$f" 800x600 "$n"
    mcopy $m "$work/orig/small/$f" ::/
  done
  for n in $(seq 2 2 "$small"); do mdel $m "::/$(printf 'IMG_%04d.JPG' "$n")"; done
  # Forget the FSInfo next-free hint, so the holes are filled from the first one on.
  printf '\377\377\377\377' | dd of="$card" bs=1 seek=1004 conv=notrunc status=none
  for n in $(seq 1 "$large"); do
    f=$(printf 'DSC_%04d.JPG' "$n")
    photo "$work/orig/large/$f" 1600x1200 "$((1000 + n))"
    mcopy $m "$work/orig/large/$f" ::/
  done
  # Which of them lie in pieces, by The Sleuth Kit's reading of their clusters: "name pieces".
  : >"$work/pieces.txt"
  for f in "$work"/orig/large/*; do
    inode=$(ifind -n "/$(basename "$f")" "$card")
    istat "$card" "$inode" | awk -v name="$(basename "$f")" '/^Sectors:/ { on = 1; next } on {
      for (i = 1; i <= NF; i++) if ($i + 0 > 0) { if ($i + 0 != last + 1) pieces++; last = $i + 0 } }
      END { print name, pieces }' >>"$work/pieces.txt"
  done
  for f in "$work"/orig/large/*; do mdel $m "::/$(basename "$f")"; done
  cp "$card" "$work/deleted.img"
  mkfs.vfat -F 32 -s 8 "$card" >/dev/null
fi

# The deleted originals, "kind md5" a line (the small ones deleted first, every other one).
: >"$work/deleted.txt"
for n in $(seq 2 2 "$small"); do
  echo "small $(md5sum <"$work/orig/small/$(printf 'IMG_%04d.JPG' "$n")" | cut -c1-32)" >>"$work/deleted.txt"
done
for f in "$work"/orig/large/*; do
  kind=whole
  [ "$(awk -v n="$(basename "$f")" '$1 == n { print $2 }' "$work/pieces.txt")" -gt 1 ] && kind=pieces
  echo "$kind $(md5sum <"$f" | cut -c1-32)" >>"$work/deleted.txt"
done
for n in $(seq 1 2 "$small"); do
  echo "kept $(md5sum <"$work/orig/small/$(printf 'IMG_%04d.JPG' "$n")" | cut -c1-32)" >>"$work/deleted.txt"
done
npieces=$(grep -c '^pieces' "$work/deleted.txt" || true)
nwhole=$(grep -c '^whole' "$work/deleted.txt" || true)
nsmall=$(grep -c '^small' "$work/deleted.txt" || true)
nkept=$(grep -c '^kept' "$work/deleted.txt" || true)

# counts OUT: the originals OUT holds byte for byte, of each kind.
counts() {
  local out=$1
  find "$out" -type f -exec md5sum {} + 2>/dev/null | cut -c1-32 | sort -u >"$out.sums" || true
  awk 'NR == FNR { got[$1] = 1; next } { if (got[$2]) n[$1]++ }
    END { printf "%d/%d | %d/%d | %d/%d | %d/%d", n["pieces"], P, n["whole"], W, n["small"], S, n["kept"], K }' \
    P="$npieces" W="$nwhole" S="$nsmall" K="$nkept" "$out.sums" "$work/deleted.txt"
}
seconds() { local t0 t1; t0=$(date +%s.%N); "$@" >/dev/null 2>&1 || true; t1=$(date +%s.%N); echo "$t1 - $t0" | bc; }

for image in deleted formatted; do
  img=$work/$image.img
  echo "card: $image ($([ "$image" = deleted ] && echo "the large photos deleted" || echo "then quick-formatted"))"
  echo "tool | deleted, in pieces | deleted, whole | deleted small (overwritten) | kept small | seconds"
  out=$work/out-$image-palisade
  rm -rf "$out" "$XDG_DATA_HOME"
  scan=$(seconds "$cli" scan "$img" --quiet)
  "$cli" recover "$img" --all --to "$out" >/dev/null 2>&1 || true
  echo "palisade-cli (professional scan) | $(counts "$out") | $scan"
  joined=$(grep -c '"reassembled":true' <("$cli" ls "$img" --json 2>/dev/null | tr '{' '\n') || true)
  summary=$("$cli" scan "$img" --restart --quiet 2>/dev/null | grep '^in pieces' || true)
  out=$work/out-$image-tsk
  rm -rf "$out"; mkdir -p "$out"
  t=$(seconds tsk_recover "$img" "$out")
  echo "tsk_recover | $(counts "$out") | $t"
  out=$work/out-$image-photorec
  rm -rf "$out"*; mkdir -p "$out"
  t=$(seconds bash -c "cd '$work' && photorec /log /d '$out/r' /cmd '$img' search")
  echo "PhotoRec (default) | $(counts "$out") | $t"
  out=$work/out-$image-photorec-bf
  rm -rf "$out"*; mkdir -p "$out"
  t=$(seconds bash -c "cd '$work' && photorec /log /d '$out/r' /cmd '$img' options,paranoid_bf,search")
  echo "PhotoRec (brute force) | $(counts "$out") | $t"
  echo "palisade-cli listed $joined file(s) as reassembled${summary:+; its scan: $summary}"
done

# Scan cost: the professional scan of the formatted card against a plain read of it, three runs each.
read_t=() scan_t=()
for _ in 1 2 3; do
  read_t+=("$(seconds cat "$card")")
  rm -rf "$XDG_DATA_HOME"
  scan_t+=("$(seconds "$cli" scan "$card" --quiet)")
done
best() { printf '%s\n' "$@" | sort -g | head -1; }
r=$(best "${read_t[@]}"); s=$(best "${scan_t[@]}")
echo "plain read ${r}s, professional scan ${s}s (best of 3): $(echo "scale=1; $s / $r" | bc)x"
# RC_BEFORE_CLI: an older palisade-cli (one without reassembly) timed on the same card.
if [ -n "${RC_BEFORE_CLI:-}" ]; then
  before_t=()
  for _ in 1 2 3; do
    rm -rf "$XDG_DATA_HOME"
    before_t+=("$(seconds "$RC_BEFORE_CLI" scan "$card" --quiet)")
  done
  b=$(best "${before_t[@]}")
  echo "the older build's professional scan ${b}s: this one takes $(echo "scale=2; $s / $b" | bc)x its time"
fi
