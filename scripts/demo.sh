#!/usr/bin/env bash
# The demo: sets up, builds, makes a sample FAT32 memory card with photos and documents in folders,
# deletes some of them, then scans the card and recovers everything into ./recovered with its
# names and folders, and checks every recovered file against the original.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
bash scripts/setup.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
# The build's own lines go to a log; only a failure shows them.
echo "Building palisade-cli (build/demo-build.log) ..."
if ! cmake --build build/release -j "$(nproc)" --target palisade-cli >build/demo-build.log 2>&1; then
  tail -n 40 build/demo-build.log
  exit 1
fi
cli=build/release/app/palisade-cli/palisade-cli
files=scripts/demo-files

echo
echo "== Making the sample card demo-work/card.img (FAT32, made with mkfs.vfat and mtools)"
mkdir -p demo-work
image=demo-work/card.img
rm -f "$image"
truncate -s 64M "$image"
mkfs.vfat -F 32 -n DEMOCARD "$image" >/dev/null
m=(-i "$image")
mmd "${m[@]}" ::/DCIM ::/DCIM/100PHOTO ::/Pictures ::/Documents ::/Documents/Old
mcopy "${m[@]}" "$files/IMG_0001.JPG" ::/DCIM/100PHOTO/IMG_0001.JPG
mcopy "${m[@]}" "$files/IMG_0002.JPG" ::/DCIM/100PHOTO/IMG_0002.JPG
mcopy "${m[@]}" "$files/Beach at sunset.jpg" "::/DCIM/100PHOTO/Beach at sunset.jpg"
mcopy "${m[@]}" "$files/Birthday.png" ::/Pictures/Birthday.png
mcopy "${m[@]}" "$files/Letter to Anna.pdf" "::/Documents/Letter to Anna.pdf"
mcopy "${m[@]}" "$files/Budget.docx" ::/Documents/Budget.docx
mcopy "${m[@]}" "$files/Shopping list.txt" "::/Documents/Old/Shopping list.txt"
echo "On the card:"
mdir "${m[@]}" -/ -b ::/ | sed 's/^/  /'
echo "Deleting two photos and a letter, and the folders Pictures and Documents/Old with their files."
mdel "${m[@]}" ::/DCIM/100PHOTO/IMG_0002.JPG "::/DCIM/100PHOTO/Beach at sunset.jpg" "::/Documents/Letter to Anna.pdf"
mdeltree "${m[@]}" ::/Pictures ::/Documents/Old
echo "Left on the card:"
mdir "${m[@]}" -/ -b ::/ | sed 's/^/  /'

echo
echo "== palisade-cli probe $image"
"$cli" probe "$image"
echo
echo "== The card as a drive of the disk list (PALISADE_DRIVES=$image palisade-cli list)"
PALISADE_DRIVES="$PWD/$image" "$cli" list

echo
echo "== palisade-cli scan $image"
"$cli" scan "$image"
echo
echo "== palisade-cli ls $image DCIM/100PHOTO"
"$cli" ls "$image" DCIM/100PHOTO
echo
echo "== palisade-cli types $image"
"$cli" types "$image"

echo
echo "== palisade-cli recover $image --all --keep-folders --to recovered"
rm -rf recovered
"$cli" recover "$image" --all --keep-folders --to recovered
echo
echo "Recovered (a deleted short name has lost its first letter; it shows as \"_\" unless its folder makes the letter certain):"
(cd recovered && find . -type f ! -name report.xml | sort | sed 's|^\./|  |')

echo
echo "== Checking every recovered file against the original"
ok=0
bad=0
check() {  # original, recovered
  if cmp -s "$files/$1" "recovered/$2"; then
    echo "  same bytes: $2"
    ok=$((ok + 1))
  else
    echo "  DIFFERENT:  $2"
    bad=$((bad + 1))
  fi
}
check IMG_0002.JPG "DCIM/100PHOTO/_MG_0002.JPG"
check "Beach at sunset.jpg" "DCIM/100PHOTO/Beach at sunset.jpg"
check Birthday.png "Pictures/Birthday.png"
check "Letter to Anna.pdf" "Documents/Letter to Anna.pdf"
check "Shopping list.txt" "Documents/Old/Shopping list.txt"
echo "$ok of $((ok + bad)) deleted files recovered byte for byte."

echo
echo "== An NTFS USB stick: demo-work/usb.img (mkfs.ntfs, filled and emptied through an ntfs-3g mount)"
usb=demo-work/usb.img
rm -f "$usb"
truncate -s 48M "$usb"
mkfs.ntfs -F -f -q -L DEMOUSB "$usb" >/dev/null 2>&1
mnt=$(mktemp -d)
if ntfs-3g "$usb" "$mnt" 2>/dev/null; then
  trap 'umount "$mnt" 2>/dev/null; rmdir "$mnt"' EXIT
  mkdir -p "$mnt/Photos/Holiday" "$mnt/Documents"
  cp "$files/IMG_0001.JPG" "$files/Beach at sunset.jpg" "$mnt/Photos/Holiday/"
  cp "$files/Budget.docx" "$files/Shopping list.txt" "$mnt/Documents/"
  echo "Deleting the folder Photos/Holiday with its photos, and Documents/Shopping list.txt."
  rm -r "$mnt/Photos/Holiday" "$mnt/Documents/Shopping list.txt"
  umount "$mnt" && rmdir "$mnt" && trap - EXIT
  "$cli" scan "$usb"
  "$cli" ls "$usb" Photos/Holiday
  rm -rf recovered-ntfs
  "$cli" recover "$usb" --all --keep-folders --to recovered-ntfs
  for pair in "IMG_0001.JPG:Photos/Holiday/IMG_0001.JPG" "Beach at sunset.jpg:Photos/Holiday/Beach at sunset.jpg" \
              "Shopping list.txt:Documents/Shopping list.txt"; do
    if cmp -s "$files/${pair%%:*}" "recovered-ntfs/${pair#*:}"; then
      echo "  same bytes: ${pair#*:}"
      ok=$((ok + 1))
    else
      echo "  DIFFERENT:  ${pair#*:}"
      bad=$((bad + 1))
    fi
  done
else
  rmdir "$mnt"
  echo "  (ntfs-3g cannot mount here: no /dev/fuse or no rights; the NTFS part is left out)"
fi
echo "$ok of $((ok + bad)) deleted files recovered byte for byte in all."
[ "$bad" -eq 0 ]
