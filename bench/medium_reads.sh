#!/usr/bin/env bash
# How often each command opens the medium and how much it reads of it and of the scan logs, on a
# few small images (FAT12, FAT16, FAT32 made as the demo card is, exFAT, NTFS, a partitioned disk),
# counted with strace over the real program. With --outputs DIR it also keeps every output of the
# commands (printed text, --json, report.xml, the copies' digests, the scan logs byte for byte) in
# DIR, so that two builds can be compared: a change in how the medium is read must change none.
#
# Usage: bash bench/medium_reads.sh [--images DIR] [--outputs DIR] [--compare DIR] [palisade-cli]
#   --images DIR   where the images are made (kept and reused when they are there already, so that
#                  two builds read the very same bytes)
#   --compare DIR  outputs an earlier run kept with --outputs: exits 1 when any output differs
#   e.g. bash bench/medium_reads.sh --images /tmp/img --outputs /tmp/before old-palisade-cli
#        bash bench/medium_reads.sh --images /tmp/img --compare /tmp/before
# Needs root (exFAT and NTFS files are written through FUSE mounts), strace, mtools, dosfstools,
# exfatprogs, exfat-fuse, ntfs-3g, fdisk.
set -euo pipefail
export LC_ALL=C
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
images="" outputs="" compare=""
while [ $# -gt 0 ]; do
  case $1 in
    --images) images=$2; shift 2 ;;
    --outputs) outputs=$2; shift 2 ;;
    --compare) compare=$(realpath "$2"); shift 2 ;;
    *) break ;;
  esac
done
cli=$(realpath "${1:-$root/build/release/app/palisade-cli/palisade-cli}")
for tool in strace mcopy mkfs.vfat mkfs.exfat mount.exfat-fuse ntfs-3g mkfs.ntfs sfdisk losetup python3; do
  command -v "$tool" >/dev/null || { echo "needs $tool" >&2; exit 2; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
[ -n "$compare" ] && [ -z "$outputs" ] && outputs=$work/outputs
images=${images:-$work/images}
mkdir -p "$images"
images=$(realpath "$images")
files=$root/scripts/demo-files

# A FAT volume of `mib` MiB with the demo files in folders, some of them deleted.
make_fat() {  # make_fat IMAGE BITS MIB
  local image=$1 m=(-i "$1")
  truncate -s "$3M" "$image"
  mkfs.vfat -F "$2" -n "FAT$2" "$image" >/dev/null
  mmd "${m[@]}" ::/DCIM ::/DCIM/100PHOTO ::/Documents ::/Documents/Old
  mcopy "${m[@]}" "$files/IMG_0001.JPG" "$files/IMG_0002.JPG" ::/DCIM/100PHOTO/
  mcopy "${m[@]}" "$files/Beach at sunset.jpg" "$files/Birthday.png" ::/DCIM/100PHOTO/
  mcopy "${m[@]}" "$files/Letter to Anna.pdf" "$files/Budget.docx" ::/Documents/
  mcopy "${m[@]}" "$files/Shopping list.txt" ::/Documents/Old/
  mdel "${m[@]}" ::/DCIM/100PHOTO/IMG_0002.JPG "::/Documents/Letter to Anna.pdf"
  mdeltree "${m[@]}" ::/Documents/Old
}

# The same files written through a FUSE mount of the volume.
fill_mounted() {  # fill_mounted MOUNT
  mkdir -p "$1/DCIM/100PHOTO" "$1/Documents/Old"
  cp "$files/IMG_0001.JPG" "$files/IMG_0002.JPG" "$files/Beach at sunset.jpg" "$files/Birthday.png" "$1/DCIM/100PHOTO/"
  cp "$files/Letter to Anna.pdf" "$files/Budget.docx" "$1/Documents/"
  cp "$files/Shopping list.txt" "$1/Documents/Old/"
  sync
  rm -rf "$1/DCIM/100PHOTO/IMG_0002.JPG" "$1/Documents/Letter to Anna.pdf" "$1/Documents/Old"
}

make_images() {
  [ -f "$images/part.img" ] && return
  local mnt=$work/mnt loop
  mkdir -p "$mnt"
  make_fat "$images/fat12.img" 12 4
  make_fat "$images/fat16.img" 16 16
  make_fat "$images/fat32.img" 32 64
  truncate -s 16M "$images/exfat.img"
  mkfs.exfat -L CARD "$images/exfat.img" >/dev/null
  loop=$(losetup -f --show "$images/exfat.img")
  mount.exfat-fuse "$loop" "$mnt" 2>/dev/null
  fill_mounted "$mnt"
  umount "$mnt"
  losetup -d "$loop"
  truncate -s 16M "$images/ntfs.img"
  mkfs.ntfs -F -f -q -L DISK "$images/ntfs.img" >/dev/null 2>&1
  ntfs-3g "$images/ntfs.img" "$mnt"
  fill_mounted "$mnt"
  umount "$mnt"
  # A disk of two volumes: FAT16 from 1 MiB, FAT32 after it.
  make_fat "$work/p1.img" 16 16
  make_fat "$work/p2.img" 32 40
  truncate -s 58M "$images/part.img"
  printf 'label: dos\nstart=2048, size=32768, type=6\nstart=34816, size=81920, type=c\n' |
    sfdisk -q "$images/part.img" >/dev/null
  dd if="$work/p1.img" of="$images/part.img" bs=1M seek=1 conv=notrunc status=none
  dd if="$work/p2.img" of="$images/part.img" bs=1M seek=17 conv=notrunc status=none
}

# Runs one command under strace and prints its line of the table: opens of the medium, bytes read
# from it, bytes read from the scan logs, and the logs' size after the command.
traced() {  # traced NAME IMAGE ARGS...
  local name=$1 image=$2
  shift 2
  local trace=$work/trace out=$work/out status=0
  strace -f -qq -y -s 0 -e trace=openat,open,read,pread64,readv,preadv,preadv2 -o "$trace" \
    "$cli" "$@" >"$out" 2>"$out.err" || status=$?
  python3 - "$trace" "$image" "$XDG_DATA_HOME/Tervano Palisade/ScanLog" "$name" "$status" <<'PY'
import os, re, sys
trace, image, logs, name, status = sys.argv[1:]
image = os.path.realpath(image)
opens = medium = log = 0
call = re.compile(r'^\d+\s+(\w+)\((?:(-?\d+)<([^>]*)>)?(.*)\)\s+=\s+(-?\d+)')
for line in open(trace, errors="replace"):
    m = call.match(line)
    if not m:
        continue
    fn, _, path, rest, result = m.groups()
    result = int(result)
    if fn in ("openat", "open"):
        target = re.search(r'"([^"]*)"', rest)
        if target and result >= 0 and os.path.realpath(target.group(1)) == image:
            opens += 1
        continue
    if result <= 0 or path is None:
        continue
    if path == image:
        medium += result
    elif path.startswith(logs + "/"):
        log += result
size = 0
for folder, _, names in os.walk(logs):
    size += sum(os.path.getsize(os.path.join(folder, n)) for n in names if n != "config.lock")
print(f"{name:<34} {status:>4} {opens:>6} {medium:>12} {log:>10} {size:>10}")
PY
  if [ -n "$outputs" ]; then
    local keep=$outputs/$(basename "$image" .img)
    mkdir -p "$keep"
    local file=${name//[ \/]/_}
    sed "s|$work|WORK|g; s|$images|IMAGES|g" "$out" >"$keep/$file.out"
    sed "s|$work|WORK|g; s|$images|IMAGES|g" "$out.err" >"$keep/$file.err"
  fi
}

make_images
printf '%-34s %4s %6s %12s %10s %10s\n' command exit opens medium-bytes log-bytes log-size
for image in fat12 fat16 fat32 exfat ntfs part; do
  img=$images/$image.img
  export XDG_DATA_HOME=$work/xdg-$image/data XDG_CONFIG_HOME=$work/xdg-$image/config
  mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME"
  vol=()
  [ "$image" = part ] && vol=(--volume 2)
  rec=$work/rec-$image
  echo "== $image.img ($(($(stat -c %s "$img") / 1048576)) MiB)"
  traced "probe" "$img" probe "$img"
  traced "scan --fast" "$img" scan --fast --quiet "$img" "${vol[@]}"
  traced "ls --fast (saved scan)" "$img" ls --fast "$img" "${vol[@]}"
  traced "ls --fast --json DCIM/100PHOTO" "$img" ls --fast --json "$img" "${vol[@]}" DCIM/100PHOTO
  traced "types --fast" "$img" types --fast "$img" "${vol[@]}"
  traced "recover --fast --json" "$img" recover --fast --json "$img" "${vol[@]}" --all --keep-folders --to "$rec/fast"
  traced "scan (professional)" "$img" scan --quiet "$img" "${vol[@]}"
  traced "ls (saved scan)" "$img" ls "$img" "${vol[@]}"
  traced "types --json" "$img" types --json "$img" "${vol[@]}"
  traced "recover --json" "$img" recover --json "$img" "${vol[@]}" --all --keep-folders --to "$rec/pro"
  if [ -n "$outputs" ]; then
    keep=$outputs/$image
    for kind in fast pro; do
      sed "s|$work|WORK|g; s|$images|IMAGES|g; s|<start_time>[^<]*<|<start_time>TIME<|" "$rec/$kind/report.xml" \
        >"$keep/report-$kind.xml"
      (cd "$rec/$kind" && find . -type f ! -name report.xml -exec sha256sum {} + | sort -k2) >"$keep/copies-$kind.txt"
    done
    mkdir -p "$keep/logs"
    # The logs byte for byte, named without the minute of the scan; the index (config), which
    # holds the times of the scans, and the locks are left out.
    (cd "$XDG_DATA_HOME/Tervano Palisade/ScanLog" && find . -type f ! -name config ! -name '*.lock' | sort |
      while read -r f; do
        kept=$keep/logs/$(echo "$f" | sed 's/_[0-9][0-9 ]\{9\}\(_\|$\)/_TIME\1/')
        mkdir -p "$(dirname "$kept")"
        cp "$f" "$kept"
      done)
  fi
done
if [ -n "$compare" ]; then
  if diff -r "$compare" "$outputs" >"$work/diff"; then
    echo "every output is the same as in $compare"
  else
    head -50 "$work/diff"
    echo "outputs differ from $compare" >&2
    exit 1
  fi
fi
