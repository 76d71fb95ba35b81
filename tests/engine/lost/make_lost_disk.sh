#!/bin/sh
# Builds a disk image whose volumes the lost-volume search must find again: KIND OUT [ORIGINAL].
# ORIGINAL, when given, receives the last volume written as it was before anything was zeroed
# (the oracle's view of it).
#   mbr3        MBR: FAT16, FAT32 and NTFS volumes with files (one deleted each), then sector 0 zeroed
#   gpt         GPT: exFAT and FAT32, then the primary header and entries (sectors 1-33) zeroed
#   fat32-boot  MBR: one FAT32 volume; sector 0 and the volume's boot sector zeroed
#   ntfs-end    MBR: one NTFS volume; sector 0 and the volume's boot sector zeroed
#   exfat-boot  no table; one exFAT volume whose main boot sector is zeroed
#   overlap     an old FAT32 volume with a newer, smaller FAT16 one formatted inside it; no table
#   gap         MBR: one FAT16 volume, and a JPEG in the unallocated space behind it (at sector 60000)
#   gapvol      MBR: one FAT16 volume listed, and a FAT32 volume the table no longer lists in the
#               unallocated space behind it (at sector 30720), with a folder holding a kept file and
#               a deleted one (its root's deleted entry is taken by the folder's), and a root folder
#               of long names that fills several clusters (not one after the other), and a live file
#               in pieces (FRAG.TXT, written into the clusters the deleted GONE.TXT left and on)
#   odd         no table, one FAT16 volume at sector 3001 (off every 1 MiB and track boundary)
#   extended    MBR: a primary FAT16 volume and an extended partition with two logical volumes
#               (FAT16 at 24576, FAT32 at 47104, whose boot sector is zeroed); the table kept
set -eu
here=$(cd "$(dirname "$0")" && pwd)
kind=$1
out=$2
original=${3:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# put FS START SECTORS [LABEL]: formats a volume of SECTORS and writes it at START.
put() {
  fs=$1 start=$2 sectors=$3 label=$4
  vol=$work/vol.img
  rm -f "$vol"
  truncate -s $((sectors * 512)) "$vol"
  case $fs in
    fat16) mkfs.vfat -F 16 -n "$label" "$vol" >/dev/null ;;
    fat32) mkfs.vfat -F 32 -n "$label" "$vol" >/dev/null ;;
    exfat) mkfs.exfat -L "$label" "$vol" >/dev/null ;;
    ntfs) mkntfs -q -F -f -L "$label" -p "$start" -H 255 -S 63 -s 512 "$vol" >/dev/null 2>&1 ;;
  esac
  fill "$fs" "$vol"
  dd if="$vol" of="$out" bs=512 seek="$start" conv=notrunc status=none
  if [ -n "$original" ]; then cp "$vol" "$original"; fi
}

# A kept file and a deleted one on each volume; the deleted one's text can be made again by a test
# (seq -f '<fs> line %g' 1 3000).
fill() {
  fs=$1 vol=$2
  printf 'kept on %s\n' "$fs" >"$work/kept.txt"
  seq -f "$fs line %g" 1 3000 >"$work/gone.txt"
  case $fs in
    fat16|fat32)
      mcopy -i "$vol" "$work/kept.txt" ::KEPT.TXT
      mcopy -i "$vol" "$work/gone.txt" ::GONE.TXT
      mdel -i "$vol" ::GONE.TXT ;;
    ntfs)
      mkdir -p "$work/mnt"
      ntfs-3g -o no_def_opts "$vol" "$work/mnt" 2>/dev/null || return 0
      cp "$work/kept.txt" "$work/mnt/kept.txt"
      cp "$work/gone.txt" "$work/mnt/gone.txt"
      sync
      rm "$work/mnt/gone.txt"
      fusermount -u "$work/mnt" 2>/dev/null || umount "$work/mnt" ;;
  esac
}

rm -f "$out"
case $kind in
  mbr3)
    truncate -s 120M "$out"
    printf 'label: dos\n2048,40960,6\n43008,81920,c\n124928,,7\n' | sfdisk -q "$out"
    put fat16 2048 40960 LOSTFAT16
    put fat32 43008 81920 LOSTFAT32
    put ntfs 124928 120832 LOSTNTFS
    dd if=/dev/zero of="$out" bs=512 count=1 conv=notrunc status=none ;;
  gpt)
    truncate -s 100M "$out"
    sgdisk -n 1:2048:+40M -t 1:0700 -n 2:0:+40M -t 2:0700 "$out" >/dev/null
    put exfat 2048 81920 LOSTEXFAT
    put fat32 83968 81920 LOSTGPT32
    dd if=/dev/zero of="$out" bs=512 seek=1 count=33 conv=notrunc status=none ;;
  fat32-boot)
    truncate -s 64M "$out"
    printf 'label: dos\n2048,,c\n' | sfdisk -q "$out"
    put fat32 2048 129024 BACKUPBOOT
    dd if=/dev/zero of="$out" bs=512 count=1 conv=notrunc status=none
    dd if=/dev/zero of="$out" bs=512 seek=2048 count=1 conv=notrunc status=none ;;
  ntfs-end)
    truncate -s 64M "$out"
    printf 'label: dos\n2048,,7\n' | sfdisk -q "$out"
    put ntfs 2048 129024 ENDCOPY
    dd if=/dev/zero of="$out" bs=512 count=1 conv=notrunc status=none
    dd if=/dev/zero of="$out" bs=512 seek=2048 count=1 conv=notrunc status=none ;;
  exfat-boot)
    truncate -s 48M "$out"
    put exfat 2048 81920 BACKUPREG
    dd if=/dev/zero of="$out" bs=512 seek=2048 count=1 conv=notrunc status=none ;;
  overlap)
    truncate -s 64M "$out"
    put fat32 2048 129024 OLDCARD
    put fat16 8192 40960 NEWCARD ;;
  gap)
    truncate -s 48M "$out"
    printf 'label: dos\n2048,40960,6\n' | sfdisk -q "$out"
    put fat16 2048 40960 BESIDEGAP
    dd if="$here/../../fixtures/carving/jfif.jpg" of="$out" bs=512 seek=60000 conv=notrunc status=none ;;
  gapvol)
    truncate -s 64M "$out"
    printf 'label: dos\n2048,20480,6\n' | sfdisk -q "$out"
    put fat16 2048 20480 LISTED
    put fat32 30720 81920 INGAP
    seq -f 'photo line %g' 1 500 >"$work/photo.txt"
    seq -f 'fragmented line %g' 1 3000 >"$work/frag.txt"
    for vol in "$out@@$((30720 * 512))" ${original:+"$original"}; do
      mcopy -i "$vol" "$work/kept.txt" ::/AFTER.TXT
      # FSInfo's next-free hint forgotten: the next file is written from the first free cluster on,
      # into the smaller run GONE.TXT left, and on past AFTER.TXT.
      file=${vol%@@*} at=0
      [ "$file" != "$vol" ] && at=30720
      printf '\377\377\377\377' | dd of="$file" bs=1 seek=$(((at + 1) * 512 + 492)) conv=notrunc status=none
      mcopy -i "$vol" "$work/frag.txt" ::/FRAG.TXT
      mmd -i "$vol" ::/DCIM
      mcopy -i "$vol" "$work/photo.txt" ::/DCIM/PHOTO.TXT
      mcopy -i "$vol" "$work/gone.txt" ::/DCIM/OLD.TXT
      mdel -i "$vol" ::/DCIM/OLD.TXT
      for i in 1 2 3 4 5 6 7 8 9 10 11 12; do
        seq -f "holiday $i line %g" 1 40 >"$work/holiday.txt"
        mcopy -i "$vol" "$work/holiday.txt" "::/Holiday photo number $i.txt"
      done
    done ;;
  odd)
    truncate -s 32M "$out"
    put fat16 3001 40960 ODDSTART ;;
  extended)
    truncate -s 64M "$out"
    printf 'label: dos\n2048,20480,6\n22528,,5\n,20480,6\n,,c\n' | sfdisk -q "$out"
    put fat16 2048 20480 PRIMARY1
    put fat16 24576 20480 LOGICAL5
    put fat32 47104 83968 LOGICAL6
    dd if=/dev/zero of="$out" bs=512 seek=47104 count=1 conv=notrunc status=none ;;
  *) echo "unknown kind $kind" >&2; exit 2 ;;
esac
