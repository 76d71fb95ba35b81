#!/usr/bin/env bash
# An exFAT card as a camera and a computer leave it: photos in folders written through exfat-fuse,
# some deleted (single photos, a whole folder, and photos that fragmented around others), then
# scanned and recovered by palisade-cli and by tsk_recover, and once more after a quick re-format
# with the professional scan. Prints files found and recovered byte-exact by each, and the scan
# times as a ratio to a plain read (cat) of the image in the same run.
# Needs root, /dev/fuse, losetup, exfat-fuse, mkfs.exfat, ImageMagick's convert and The Sleuth Kit.
# Usage: bash bench/exfat_card_bench.sh [path to palisade-cli]   (BENCH_IMAGE_MIB, default 1024)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cli=${1:-$root/build/release/app/palisade-cli/palisade-cli}
mib=${BENCH_IMAGE_MIB:-1024}
for tool in losetup mount.exfat-fuse mkfs.exfat convert tsk_recover fls; do
  command -v "$tool" >/dev/null || { echo "needs $tool" >&2; exit 2; }
done
[ -x "$cli" ] || { echo "no palisade-cli at $cli" >&2; exit 2; }

work=$(mktemp -d)
mnt=$work/mnt
loop=""
cleanup() {
  mountpoint -q "$mnt" 2>/dev/null && umount "$mnt"
  [ -n "$loop" ] && losetup -d "$loop" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
image=$work/card.img
mkdir -p "$mnt" "$work/photos"
truncate -s "${mib}M" "$image"
mkfs.exfat -L "EOS_DIGITAL" "$image" >/dev/null
loop=$(losetup -f --show "$image")
mount.exfat-fuse "$loop" "$mnt" 2>/dev/null

# Photos of 0.3 to 4 MB, each different.
photo() {  # photo PATH SEED
  local w=$((800 + ($2 * 7919) % 1600)) h=$((600 + ($2 * 104729) % 1200))
  convert -seed "$2" -size "${w}x${h}" xc:gray +noise Random -quality $((70 + $2 % 25)) "$1"
}
deleted=$work/deleted.txt
: >"$deleted"
keep_or_delete() {  # record a file about to be deleted: md5, mtime, path inside the card
  local rel=${1#"$mnt"/}
  printf '%s\t%s\t%s\n' "$(md5sum <"$1" | cut -d' ' -f1)" "$(stat -c %Y "$1")" "$rel" >>"$deleted"
}
seed=1
mkdir -p "$mnt/DCIM/100CANON" "$mnt/DCIM/101CANON" "$mnt/Bilder/Urlaub 2023 – Küste/Tag 1" "$mnt/Bilder/Hochzeit Anna & Jörg"
for d in "DCIM/100CANON" "DCIM/101CANON" "Bilder/Urlaub 2023 – Küste/Tag 1" "Bilder/Hochzeit Anna & Jörg"; do
  for i in $(seq 1 45); do
    photo "$mnt/$d/IMG_$(printf %04d $((seed)))_ein_längerer_Name.JPG" "$seed"
    seed=$((seed + 1))
  done
done
# Fragmentation: small photos, every other one deleted, then large ones that fill the holes.
mkdir -p "$mnt/DCIM/102CANON"
for i in $(seq 1 30); do photo "$mnt/DCIM/102CANON/SMALL_$i.JPG" $((1000 + i)); done
for i in $(seq 1 2 30); do rm "$mnt/DCIM/102CANON/SMALL_$i.JPG"; done
for i in $(seq 1 10); do photo "$mnt/DCIM/102CANON/BIG_$i.JPG" $((2000 + i)); done
sync
# Deleted: every third photo of 100CANON and 101CANON, the big fragmented ones, the wedding folder.
for f in "$mnt"/DCIM/100CANON/*.JPG "$mnt"/DCIM/101CANON/*.JPG; do
  n=$(basename "$f" | cut -c5-8); if [ $((10#$n % 3)) -eq 0 ]; then keep_or_delete "$f"; rm "$f"; fi
done
for f in "$mnt"/DCIM/102CANON/BIG_*.JPG; do keep_or_delete "$f"; rm "$f"; done
for f in "$mnt/Bilder/Hochzeit Anna & Jörg"/*.JPG; do keep_or_delete "$f"; done
rm -r "$mnt/Bilder/Hochzeit Anna & Jörg"
# What was still on the card: after the re-format these are lost too.
live=$work/live.txt
: >"$live"
while IFS= read -r -d '' f; do
  printf '%s\t%s\t%s\n' "$(md5sum <"$f" | cut -d' ' -f1)" "$(stat -c %Y "$f")" "${f#"$mnt"/}" >>"$live"
done < <(find "$mnt" -type f -print0)
umount "$mnt"
losetup -d "$loop"
loop=""
total=$(wc -l <"$deleted")

now() { date +%s%N; }
cat "$image" >/dev/null
t0=$(now); cat "$image" >/dev/null; t1=$(now)
export XDG_DATA_HOME=$work/data

# Files whose recovered copy at its folder path has the deleted file's bytes (and its time, when
# the copy kept one).
check() {  # check DIR -> "exact timed"
  python3 - "$deleted" "$1" <<'PY'
import hashlib, os, sys
exact = timed = 0
for line in open(sys.argv[1], encoding="utf-8"):
    md5, mtime, rel = line.rstrip("\n").split("\t")
    path = os.path.join(sys.argv[2], rel)
    if os.path.isfile(path) and hashlib.md5(open(path, "rb").read()).hexdigest() == md5:
        exact += 1
        timed += abs(os.stat(path).st_mtime - int(mtime)) <= 2
print(exact, timed)
PY
}
by_bytes() {  # by_bytes LIST DIR: files anywhere below DIR whose bytes are one of LIST's
  python3 - "$1" "$2" <<'PY'
import hashlib, os, sys
want = {l.split("\t")[0] for l in open(sys.argv[1], encoding="utf-8")}
got = set()
for top, _, files in os.walk(sys.argv[2]):
    for f in files:
        h = hashlib.md5(open(os.path.join(top, f), "rb").read()).hexdigest()
        if h in want: got.add(h)
print(len(got))
PY
}

t2=$(now); "$cli" scan --fast --quiet "$image" >/dev/null; t3=$(now)
"$cli" recover --fast --all --keep-folders "$image" --to "$work/fast" >/dev/null || true
read -r fast_exact fast_timed < <(check "$work/fast")
tsk_recover "$image" "$work/tsk" >/dev/null 2>&1 || true
read -r tsk_exact _ < <(check "$work/tsk")

mkfs.exfat -L "EOS_DIGITAL" "$image" >/dev/null  # the camera's quick format
t4=$(now); "$cli" scan --pro --restart --quiet "$image" >/dev/null; t5=$(now)
"$cli" recover --all --keep-folders "$image" --to "$work/pro" >/dev/null || true
pro_bytes=$(by_bytes "$deleted" "$work/pro")
pro_live=$(by_bytes "$live" "$work/pro")
live_total=$(wc -l <"$live")
pro_named=$(python3 - "$deleted" "$work/pro" <<'PY'
import hashlib, os, sys
names = {}
for l in open(sys.argv[1], encoding="utf-8"):
    md5, _, rel = l.rstrip("\n").split("\t")
    names[(os.path.basename(rel), md5)] = True
n = 0
for top, _, files in os.walk(sys.argv[2]):
    for f in files:
        if (f, hashlib.md5(open(os.path.join(top, f), "rb").read()).hexdigest()) in names: n += 1
print(n)
PY
)
tsk_recover "$image" "$work/tsk2" >/dev/null 2>&1 || true
tsk_after=$(by_bytes "$deleted" "$work/tsk2")
tsk_live=$(by_bytes "$live" "$work/tsk2")

python3 - "$mib" "$t0" "$t1" "$t2" "$t3" "$t4" "$t5" <<PY
import sys
mib, t0, t1, t2, t3, t4, t5 = (int(v) for v in sys.argv[1:])
read, fast, pro = (t1 - t0) / 1e9, (t3 - t2) / 1e9, (t5 - t4) / 1e9
print(f"card: {mib} MiB exFAT, $total deleted photos (single, fragmented, a whole folder)")
print(f"fast scan + recover --all --keep-folders: $fast_exact byte-exact at their path ($fast_timed with their time)")
print(f"tsk_recover:                              $tsk_exact byte-exact at their path")
print(f"after a quick re-format, professional:    $pro_bytes byte-exact anywhere, $pro_named with their names;"
      f" of the $live_total files live at the format: $pro_live")
print(f"tsk_recover after the re-format:          $tsk_after byte-exact anywhere; live at the format: $tsk_live")
print(f"plain read {read:.3f} s; fast scan {fast:.3f} s ({fast / read:.2f} x the read);"
      f" professional scan {pro:.3f} s (throughput {read / pro:.3f} of the read)")
PY
