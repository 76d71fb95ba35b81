#!/usr/bin/env bash
# The Windows CLI against the Linux one, under Wine: both scan, list, sort by type, recover and
# image the demo's cards (a FAT32 card and, where ntfs-3g can mount here, an NTFS stick, made the
# way scripts/demo.sh makes them), and both must give the same results: the same listings and
# types (--json), the same recovered files byte for byte with the same names and times, the same
# image with the same map and digest. A sparse 5 GiB disk with its volumes past 4 GiB must show as
# 5 GiB with the same volumes, and give the same scans, scan logs, listings, types and recovered files.
#   scripts/wine_cli_check.sh LINUX-CLI WINDOWS-CLI.exe WORK-FOLDER
# Wine must be ready (WINEPREFIX set, wineserver and wineboot run: scripts/test.sh does that).
# Ends with "wine CLI check: N passed, M failed" and fails when one did.
set -uo pipefail
linux_cli=$(realpath "$1")
windows_cli=$(realpath "$2")
work=$3
wine=${PALISADE_WINE:-/usr/lib/wine/wine64}
files=$(realpath "$(dirname "${BASH_SOURCE[0]}")/demo-files")
rm -rf "$work"
mkdir -p "$work"
work=$(realpath "$work")
cd "$work" || exit 1
passed=0
failed=0

check() {  # description, command that succeeds when they agree
  local what=$1
  shift
  if "$@"; then
    passed=$((passed + 1))
  else
    echo "wine CLI check FAILED: $what"
    failed=$((failed + 1))
  fi
}

# Each side keeps its scans in a folder of its own.
on_linux() { XDG_DATA_HOME="$work/linux-data" XDG_CONFIG_HOME="$work/linux-config" "$linux_cli" "$@"; }
on_windows() { XDG_DATA_HOME= XDG_CONFIG_HOME= WINEDEBUG=-all "$wine" "$windows_cli" "$@"; }

# Name, size and modification time (to the second, as FAT keeps them) of every recovered file.
tree_facts() { (cd "$1" && find . -type f ! -name report.xml -printf '%p %s %TY-%Tm-%Td %TH:%TM:%.2TS\n' | sort); }

make_fat_card() {
  truncate -s 64M card.img && mkfs.vfat -F 32 -n DEMOCARD card.img >/dev/null || return 1
  local m=(-i card.img)
  mmd "${m[@]}" ::/DCIM ::/DCIM/100PHOTO ::/Pictures ::/Documents ::/Documents/Old &&
    mcopy "${m[@]}" "$files/IMG_0001.JPG" ::/DCIM/100PHOTO/IMG_0001.JPG &&
    mcopy "${m[@]}" "$files/IMG_0002.JPG" ::/DCIM/100PHOTO/IMG_0002.JPG &&
    mcopy "${m[@]}" "$files/Beach at sunset.jpg" "::/DCIM/100PHOTO/Beach at sunset.jpg" &&
    mcopy "${m[@]}" "$files/Birthday.png" ::/Pictures/Birthday.png &&
    mcopy "${m[@]}" "$files/Letter to Anna.pdf" "::/Documents/Letter to Anna.pdf" &&
    mcopy "${m[@]}" "$files/Budget.docx" ::/Documents/Budget.docx &&
    mcopy "${m[@]}" "$files/Shopping list.txt" "::/Documents/Old/Shopping list.txt" &&
    mdel "${m[@]}" ::/DCIM/100PHOTO/IMG_0002.JPG "::/DCIM/100PHOTO/Beach at sunset.jpg" \
      "::/Documents/Letter to Anna.pdf" &&
    mdeltree "${m[@]}" ::/Pictures ::/Documents/Old
}

make_ntfs_stick() {
  command -v ntfs-3g >/dev/null && command -v mkfs.ntfs >/dev/null || return 1
  truncate -s 48M usb.img && mkfs.ntfs -F -f -q -L DEMOUSB usb.img >/dev/null 2>&1 || return 1
  local mnt
  mnt=$(mktemp -d)
  ntfs-3g usb.img "$mnt" 2>/dev/null || { rmdir "$mnt"; return 1; }
  mkdir -p "$mnt/Photos/Holiday" "$mnt/Documents"
  cp "$files/IMG_0001.JPG" "$files/Beach at sunset.jpg" "$mnt/Photos/Holiday/"
  cp "$files/Budget.docx" "$files/Shopping list.txt" "$mnt/Documents/"
  rm -r "$mnt/Photos/Holiday" "$mnt/Documents/Shopping list.txt"
  umount "$mnt" && rmdir "$mnt"
}

compare_card() {  # image, a folder on it
  local image=$1 folder=$2
  on_linux scan "$image" >linux-scan.txt 2>&1
  on_windows scan "$image" >windows-scan.txt 2>&1
  check "$image: scan's result" cmp -s <(grep 'scan finished' linux-scan.txt) <(grep 'scan finished' windows-scan.txt)
  check "$image: ls --json" cmp -s <(on_linux ls "$image" --json) <(on_windows ls "$image" --json)
  check "$image: ls $folder" cmp -s <(on_linux ls "$image" "$folder") <(on_windows ls "$image" "$folder")
  check "$image: types --json" cmp -s <(on_linux types "$image" --json) <(on_windows types "$image" --json)
  on_linux recover "$image" --all --keep-folders --to "linux-$image" >/dev/null 2>&1
  on_windows recover "$image" --all --keep-folders --to "windows-$image" >/dev/null 2>&1
  check "$image: recovered files (bytes)" diff -r -q -x report.xml "linux-$image" "windows-$image"
  check "$image: recovered names, sizes and times" cmp -s <(tree_facts "linux-$image") <(tree_facts "windows-$image")
  check "$image: something was recovered" test -n "$(tree_facts "windows-$image")"
  check "$image: report.xml" test -s "windows-$image/report.xml"
  # The image of the card, its ddrescue map (without the comment lines that name the program's
  # run) and its digest.
  on_linux image "$image" --to "linux-$image.copy" >/dev/null 2>&1
  on_windows image "$image" --to "windows-$image.copy" >/dev/null 2>&1
  check "$image: image bytes" cmp -s "linux-$image.copy" "windows-$image.copy"
  check "$image: image is the card" cmp -s "$image" "windows-$image.copy"
  check "$image: image map" cmp -s <(grep -v '^#' "linux-$image.copy.map") <(grep -v '^#' "windows-$image.copy.map")
  check "$image: image digest" cmp -s <(cut -d' ' -f1 "linux-$image.copy.sha256") <(cut -d' ' -f1 "windows-$image.copy.sha256")
  check "$image: digest is sha256sum's" cmp -s <(sha256sum <"$image" | cut -d' ' -f1) <(cut -d' ' -f1 "windows-$image.copy.sha256")
}

if make_fat_card; then
  compare_card card.img DCIM/100PHOTO
else
  echo "wine CLI check FAILED: the FAT card could not be made (mkfs.vfat, mtools)"
  failed=$((failed + 1))
fi
# A raw volume: Wine's drive P: with its device (P::) mapped to the card is read as \\.\P:, the
# path Windows gives a volume, through the disk IOCTLs Wine answers for it.
if [ -n "${WINEPREFIX:-}" ] && [ -f card.img ]; then
  mkdir -p volume-p
  ln -sfn "$work/volume-p" "$WINEPREFIX/dosdevices/p:"
  ln -sfn "$work/card.img" "$WINEPREFIX/dosdevices/p::"
  on_windows scan '\\.\P:' >/dev/null 2>&1
  check "\\.\P: listed as the card" cmp -s <(on_windows ls '\\.\P:' --json) <(on_windows ls card.img --json)
  on_windows image '\\.\P:' --to volume-p.img >/dev/null 2>&1
  check "\\.\P: imaged as the card" cmp -s card.img volume-p.img
  rm -f "$WINEPREFIX/dosdevices/p:" "$WINEPREFIX/dosdevices/p::"
fi
if make_ntfs_stick; then
  compare_card usb.img Photos/Holiday
else
  echo "wine CLI check: no NTFS stick (ntfs-3g cannot mount here); the NTFS part is left out"
fi

# 64-bit offsets end to end: a sparse 5 GiB disk whose volumes start past 4 GiB, a FAT32 card
# (partition 1) and, where ntfs-3g can mount here, an NTFS stick (partition 2), each made in a
# file of its own with the partition's first sector as its hidden sectors and copied into place.
big_fat_start=9437184 big_fat_sectors=131072 big_ntfs_start=9570304 big_ntfs_sectors=98304
make_big_disk() {
  big_ntfs=no
  truncate -s 5G big.img &&
    printf 'label: dos\nstart=%d, size=%d, type=c\nstart=%d, size=%d, type=7\n' \
      "$big_fat_start" "$big_fat_sectors" "$big_ntfs_start" "$big_ntfs_sectors" | sfdisk -q big.img || return 1
  truncate -s $((big_fat_sectors * 512)) big-fat.img &&
    mkfs.vfat -F 32 -h "$big_fat_start" -n BIGCARD big-fat.img >/dev/null || return 1
  local m=(-i big-fat.img)
  mmd "${m[@]}" ::/DCIM ::/DCIM/100PHOTO ::/Old &&
    mcopy "${m[@]}" "$files/IMG_0001.JPG" "$files/IMG_0002.JPG" ::/DCIM/100PHOTO/ &&
    mcopy "${m[@]}" "$files/Letter to Anna.pdf" "$files/Birthday.png" ::/Old/ &&
    mdel "${m[@]}" ::/DCIM/100PHOTO/IMG_0002.JPG && mdeltree "${m[@]}" ::/Old &&
    dd if=big-fat.img of=big.img bs=1M seek=$((big_fat_start / 2048)) conv=sparse,notrunc status=none || return 1
  rm -f big-fat.img
  command -v ntfs-3g >/dev/null && command -v mkfs.ntfs >/dev/null || return 0
  truncate -s $((big_ntfs_sectors * 512)) big-ntfs.img &&
    mkfs.ntfs -F -f -q -p "$big_ntfs_start" -L BIGSTICK big-ntfs.img >/dev/null 2>&1 || return 0
  local mnt
  mnt=$(mktemp -d)
  ntfs-3g big-ntfs.img "$mnt" 2>/dev/null || { rmdir "$mnt"; rm -f big-ntfs.img; return 0; }
  mkdir -p "$mnt/Photos/Holiday" "$mnt/Documents"
  cp "$files/IMG_0001.JPG" "$files/Beach at sunset.jpg" "$mnt/Photos/Holiday/"
  cp "$files/Budget.docx" "$files/Shopping list.txt" "$mnt/Documents/"
  rm -r "$mnt/Photos/Holiday" "$mnt/Documents/Shopping list.txt"
  umount "$mnt" && rmdir "$mnt" &&
    dd if=big-ntfs.img of=big.img bs=1M seek=$((big_ntfs_start / 2048)) conv=sparse,notrunc status=none &&
    big_ntfs=yes
  rm -f big-ntfs.img
}

# The scan logs of a data folder, each named without the time in its name, with a digest of its bytes.
log_facts() {
  (cd "$1/Tervano Palisade/ScanLog" && find . -mindepth 2 -type f -print0 | sort -z |
    while IFS= read -r -d '' log; do
      printf '%s %s\n' "$(sed -E 's/_([0-9]+)_[0-9 ]+(_|$)/_\1\2/' <<<"$log")" "$(sha256sum <"$log" | cut -d' ' -f1)"
    done)
}
same_logs() {
  local linux windows
  linux=$(log_facts "$1") && windows=$(log_facts "$2") && [ -n "$linux" ] && [ "$linux" = "$windows" ]
}
# The disk's layout as list --json tells it, without the paths (Windows names them its way).
layout_of() { grep -o '"\(length_bytes\|first_sector\|sector_count\|file_system\|label\)":[^,]*' | sort | uniq -c; }

compare_big_volume() {  # volume number, a folder on it
  local volume=$1 folder=$2 v=(--volume "$1") what="big.img volume $1"
  local ldata="$work/linux-data-big$1" wdata="$work/windows-data-big$1"
  big_linux() { XDG_DATA_HOME="$ldata" XDG_CONFIG_HOME="$work/linux-config" "$linux_cli" "$@"; }
  # Windows takes the data folder only as an absolute path of its own: Wine's Z: is the root.
  big_windows() { XDG_DATA_HOME="Z:$wdata" XDG_CONFIG_HOME= WINEDEBUG=-all "$wine" "$windows_cli" "$@"; }
  local mode
  for mode in --fast --pro; do
    big_linux scan big.img "${v[@]}" "$mode" --quiet >linux-scan.txt 2>&1
    big_windows scan big.img "${v[@]}" "$mode" --quiet >windows-scan.txt 2>&1
    check "$what: scan $mode's result" cmp -s <(grep 'scan finished' linux-scan.txt) <(grep 'scan finished' windows-scan.txt)
    check "$what: scan $mode found files" grep -q 'scan finished: [1-9]' windows-scan.txt
  done
  check "$what: scan logs" same_logs "$ldata" "$wdata"
  for mode in --fast --pro; do
    check "$what: ls $mode --json" cmp -s <(big_linux ls big.img "${v[@]}" "$mode" --json) <(big_windows ls big.img "${v[@]}" "$mode" --json)
    check "$what: types $mode --json" cmp -s <(big_linux types big.img "${v[@]}" "$mode" --json) <(big_windows types big.img "${v[@]}" "$mode" --json)
  done
  check "$what: ls $folder" cmp -s <(big_linux ls big.img "${v[@]}" "$folder") <(big_windows ls big.img "${v[@]}" "$folder")
  big_linux recover big.img "${v[@]}" --all --keep-folders --to "linux-big$volume" >/dev/null 2>&1
  big_windows recover big.img "${v[@]}" --all --keep-folders --to "windows-big$volume" >/dev/null 2>&1
  check "$what: recovered files (bytes)" diff -r -q -x report.xml "linux-big$volume" "windows-big$volume"
  check "$what: recovered names, sizes and times" cmp -s <(tree_facts "linux-big$volume") <(tree_facts "windows-big$volume")
  check "$what: something was recovered" test -n "$(tree_facts "windows-big$volume")"
}

if make_big_disk; then
  # Its size and layout (drives of PALISADE_DRIVES, ";" between them on Windows).
  size_of() { grep -o '"length_bytes":[0-9]*' | head -1 | cut -d: -f2; }
  PALISADE_DRIVES="$work/big.img" on_windows list --json >windows-list.json 2>/dev/null
  PALISADE_DRIVES="$work/big.img" on_linux list --json >linux-list.json 2>/dev/null
  check "5 GiB image's size" test "$(size_of <windows-list.json)" = 5368709120
  check "5 GiB image's size (Linux)" test "$(size_of <linux-list.json)" = 5368709120
  check "5 GiB image's volumes" cmp -s <(layout_of <linux-list.json) <(layout_of <windows-list.json)
  compare_big_volume 1 DCIM/100PHOTO
  if [ "$big_ntfs" = yes ]; then
    compare_big_volume 2 Documents
  else
    echo "wine CLI check: no NTFS volume on the 5 GiB image (ntfs-3g cannot mount here); it is left out"
  fi
  rm -f big.img
else
  echo "wine CLI check FAILED: the 5 GiB image could not be made (sfdisk, mkfs.vfat, mtools)"
  failed=$((failed + 1))
fi

echo "wine CLI check: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
