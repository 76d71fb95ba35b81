#!/usr/bin/env bash
# A camera card fragmented as its owner fragments it, and what each tool gives back of it. Builds
# a FAT32 card with mtools (4 KiB clusters): 80 small photos (ImageMagick plasma JPEGs), every
# other one deleted, then 14 larger photos and a video (the 3GP of ../shared/testdata/external)
# written into the holes so that they run on past live photos, then those deleted too; and the same
# card quick-formatted (mkfs.vfat over it). For each card it recovers with palisade-cli (the
# professional scan, the default, and the fast scan), tsk_recover and PhotoRec (default options),
# and counts the originals that came back byte for byte (by MD5, whatever the name), and under
# their own name (its first letter aside: a deleted short name has lost it). Usage: bash bench/fragmented_card.sh [palisade-cli] [work folder]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cli=${1:-$root/build/release/app/palisade-cli/palisade-cli}
work=${2:-$(mktemp -d)}
video=${FRAG_VIDEO:-$root/../shared/testdata/external/file-type-fixtures/fixture.3gp}
[ -x "$cli" ] || { echo "no palisade-cli at $cli" >&2; exit 2; }
for tool in mformat mcopy mdel convert tsk_recover photorec; do
  command -v "$tool" >/dev/null || { echo "needs $tool" >&2; exit 2; }
done
[ -f "$video" ] || { echo "no video at $video" >&2; exit 2; }
mkdir -p "$work/orig/small" "$work/orig/frag"
export XDG_DATA_HOME=$work/xdg-data XDG_CONFIG_HOME=$work/xdg-config MTOOLS_SKIP_CHECK=1

card=$work/card.img
if [ ! -f "$card" ]; then
  truncate -s 300M "$card"
  mkfs.vfat -F 32 -s 8 "$card" >/dev/null
  m="-i $card"
  mmd $m ::/DCIM ::/DCIM/100CAM
  for n in $(seq -w 1 80); do
    convert -size 640x480 -seed "$n" plasma: -quality 85 "$work/orig/small/IMG_00$n.JPG"
    mcopy $m "$work/orig/small/IMG_00$n.JPG" ::/DCIM/100CAM/
  done
  for n in $(seq -w 2 2 80); do mdel $m "::/DCIM/100CAM/IMG_00$n.JPG"; done
  sleep 2  # the later files are made later
  # Forget the FSInfo next-free hint, so the holes are filled from the first one on.
  printf '\377\377\377\377' | dd of="$card" bs=1 seek=1004 conv=notrunc status=none
  for n in $(seq -w 1 14); do
    convert -size 1024x768 -seed "$((100 + 10#$n))" plasma: -quality 85 "$work/orig/frag/DSC_00$n.JPG"
    mcopy $m "$work/orig/frag/DSC_00$n.JPG" ::/DCIM/100CAM/
    if [ "$n" = 07 ]; then
      cp "$video" "$work/orig/frag/MVI_0001.3GP"
      mcopy $m "$work/orig/frag/MVI_0001.3GP" ::/DCIM/100CAM/
    fi
  done
  for f in "$work"/orig/frag/*; do mdel $m "::/DCIM/100CAM/$(basename "$f")"; done
  cp "$card" "$work/formatted.img"
  mkfs.vfat -F 32 -s 8 "$work/formatted.img" >/dev/null
fi

# The deleted originals, "kind md5 name" a line.
: >"$work/deleted.txt"
for f in "$work"/orig/small/*; do
  n=$(basename "$f" .JPG); n=${n#IMG_00}
  [ $((10#$n % 2)) -eq 0 ] && echo "small $(md5sum <"$f" | cut -c1-32) $(basename "$f")" >>"$work/deleted.txt"
done
for f in "$work"/orig/frag/*; do echo "frag $(md5sum <"$f" | cut -c1-32) $(basename "$f")" >>"$work/deleted.txt"; done

# counts OUT: "fragmented-exact all-exact fragmented-named all-named" of the deleted originals.
counts() {
  local out=$1
  find "$out" -type f -exec md5sum {} + 2>/dev/null | sed 's|  |\t|' >"$out.sums" || true
  awk -F'\t' 'NR == FNR { split($2, p, "/"); name = substr(toupper(p[length(p)]), 2); got[$1] = 1; named[$1 "/" name] = 1; next }
    { split($0, f, " "); if (got[f[2]]) { e[f[1]]++; e["all"]++ }
      if (named[f[2] "/" substr(toupper(f[3]), 2)]) { n[f[1]]++; n["all"]++ } }
    END { printf "%d/15 %d/55 %d/15 %d/55\n", e["frag"], e["all"], n["frag"], n["all"] }' "$out.sums" "$work/deleted.txt"
}

for img in card formatted; do
  image=$work/$img.img
  for mode in pro fast; do
    out=$work/out-$img-palisade-$mode
    rm -rf "$out" "$XDG_DATA_HOME"
    flag=--$mode
    "$cli" scan "$image" $flag --quiet >/dev/null 2>&1 || true
    "$cli" recover "$image" --all --keep-folders $flag --to "$out" >/dev/null 2>&1 || true
    echo "$img palisade-$mode $(counts "$out")"
  done
  out=$work/out-$img-tsk
  rm -rf "$out"; mkdir -p "$out"
  tsk_recover "$image" "$out" >/dev/null 2>&1 || true
  echo "$img tsk_recover $(counts "$out")"
  out=$work/out-$img-photorec
  rm -rf "$out"* ; mkdir -p "$out"
  (cd "$work" && photorec /log /d "$out/r" /cmd "$image" search >/dev/null 2>&1) || true
  echo "$img photorec $(counts "$out")"
done
echo "(columns: fragmented byte-exact, all deleted byte-exact, fragmented with name, all deleted with name)"
