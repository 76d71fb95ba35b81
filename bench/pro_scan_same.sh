#!/usr/bin/env bash
# Two builds of palisade-cli give the same professional scan: every log file of the scan folder
# byte for byte (names compared without the minute they were made in), and the outputs of
# scan --json, ls --json and types --json, on each image, and on a scan stopped (SIGTERM) and one
# killed (SIGKILL, after its first checkpoint) by the first build and continued by each build from
# the same copy of its data folder (the killed one reads the checkpoint the first build wrote).
# Usage: bash bench/pro_scan_same.sh CLI_A CLI_B [IMAGE ...]
# Without images it makes the demo card (FAT32, as scripts/demo.sh does) and two images of the
# kinds bench/pro_scan_bench.sh times (random data with files placed, files back to back), and
# adds the FAT, exFAT and NTFS fixtures the tests left in build/release/fixtures. STOP_IMAGE (default:
# a 1 GiB image with 15000 files placed) is the one stopped and killed; STOP_IMAGE=none leaves those out. Prints one line per comparison and exits 1
# when any differs.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
[ $# -ge 2 ] || { echo "usage: $0 CLI_A CLI_B [IMAGE ...]" >&2; exit 2; }
a=$(realpath "$1")
b=$(realpath "$2")
shift 2
for cli in "$a" "$b"; do [ -x "$cli" ] || { echo "no palisade-cli at $cli" >&2; exit 2; }; done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
images=("$@")

make_bench_image() {  # path MiB files|packed
  local path=$1 mib=$2 files=$3
  BENCH_IMAGE=$path BENCH_IMAGE_MIB=$mib BENCH_FILES=$files BENCH_PACKED=$([ "$files" = packed ] && echo 1 || echo 0) \
    bash "$root/bench/pro_scan_bench.sh" "$a" >/dev/null
}

if [ ${#images[@]} -eq 0 ]; then
  card=$work/images/demo-card.img
  mkdir -p "$work/images"
  files=$root/scripts/demo-files
  truncate -s 64M "$card"
  mkfs.vfat -F 32 -n DEMOCARD "$card" >/dev/null
  m=(-i "$card")
  mmd "${m[@]}" ::/DCIM ::/DCIM/100PHOTO ::/Pictures ::/Documents ::/Documents/Old
  mcopy "${m[@]}" "$files/IMG_0001.JPG" "$files/IMG_0002.JPG" "$files/Beach at sunset.jpg" ::/DCIM/100PHOTO/
  mcopy "${m[@]}" "$files/Birthday.png" ::/Pictures/
  mcopy "${m[@]}" "$files/Letter to Anna.pdf" "$files/Budget.docx" ::/Documents/
  mcopy "${m[@]}" "$files/Shopping list.txt" ::/Documents/Old/
  mdel "${m[@]}" ::/DCIM/100PHOTO/IMG_0002.JPG "::/DCIM/100PHOTO/Beach at sunset.jpg" "::/Documents/Letter to Anna.pdf"
  mdeltree "${m[@]}" ::/Pictures ::/Documents/Old
  images+=("$card")
  make_bench_image "$work/images/placed.img" 256 300
  make_bench_image "$work/images/packed.img" 128 packed
  images+=("$work/images/placed.img" "$work/images/packed.img")
  for f in exfat-card.img volumes_exfat.img detect-exfat.img profat-fat16-card.img pro-merge-card.img \
           pro-resume-card.img fat-removed-folders.img card-jfif-fat32.img layout-fat12.img ntfs3g_deleted.img \
           ntfs3g_4k_sectors.img pro-ntfs-live.img external-7-ntfs-undel.dd external-8-jpeg-search.dd; do
    [ -f "$root/build/release/fixtures/$f" ] && images+=("$root/build/release/fixtures/$f")
  done
fi

stop_image=${STOP_IMAGE:-}
if [ -z "$stop_image" ]; then
  stop_image=$work/images/dense.img
  mkdir -p "$work/images"
  make_bench_image "$stop_image" 1024 15000
fi

failed=0
# The scan folders' files of one data folder, the minute stamp taken out of their names.
logs_of() {
  local data=$1
  [ -d "$data" ] || return 0
  find "$data" -path '*/ScanLog/*/*' -type f ! -name '*.lock' -printf '%P\n' | sort | while read -r rel; do
    echo "$(echo "$rel" | sed -E 's/_[0-9]{10}(_|$)/_STAMP\1/')	$rel"
  done
}

compare() {  # label dataA dataB outA outB
  local label=$1 da=$2 db=$3 oa=$4 ob=$5 bad=0 count=0
  logs_of "$da" >"$work/la"
  logs_of "$db" >"$work/lb"
  if ! diff <(cut -f1 "$work/la") <(cut -f1 "$work/lb") >/dev/null; then
    echo "DIFFERENT $label: the scan folders hold other files"; diff <(cut -f1 "$work/la") <(cut -f1 "$work/lb") | head
    bad=1
  else

    while IFS=$'\t' read -r name ra && IFS=$'\t' read -r _ rb <&3; do
      count=$((count + 1))
      cmp -s "$da/$ra" "$db/$rb" || { echo "DIFFERENT $label: $name"; bad=1; }
    done <"$work/la" 3<"$work/lb"
  fi
  for out in scan ls types; do
    cmp -s "$oa/$out.json" "$ob/$out.json" || { echo "DIFFERENT $label: $out --json"; bad=1; }
  done
  if [ $bad = 0 ]; then echo "same      $label ($count log files, scan/ls/types --json)"; else failed=1; fi
}

run_side() {  # cli data out image [scan options]
  local cli=$1 data=$2 out=$3 image=$4
  shift 4
  mkdir -p "$out"
  XDG_DATA_HOME=$data XDG_CONFIG_HOME=$data/config "$cli" scan --quiet --json "$@" "$image" >"$out/scan.json" || true
  XDG_DATA_HOME=$data XDG_CONFIG_HOME=$data/config "$cli" ls --json "$image" >"$out/ls.json" 2>&1 || true
  XDG_DATA_HOME=$data XDG_CONFIG_HOME=$data/config "$cli" types --json "$image" >"$out/types.json" 2>&1 || true
}

n=0
for image in "${images[@]}"; do
  n=$((n + 1))
  for side in a b; do
    cli=$a; [ $side = b ] && cli=$b
    run_side "$cli" "$work/$n/$side/data" "$work/$n/$side/out" "$image" --pro --restart
  done
  compare "$(basename "$image")" "$work/$n/a/data" "$work/$n/b/data" "$work/$n/a/out" "$work/$n/b/out"
done

if [ "$stop_image" != none ]; then
  for how in TERM KILL; do
    n=$((n + 1))
    snap=$work/$n/snapshot
    mkdir -p "$snap"
    # On one processor, so that it is still running when the signal comes.
    XDG_DATA_HOME=$snap XDG_CONFIG_HOME=$snap/config taskset -c 0 "$a" scan --pro --restart --quiet "$stop_image" \
      >/dev/null 2>&1 &
    pid=$!
    sleep 0.05
    if [ $how = KILL ]; then
      # Held for longer than the checkpoints' 5 s, so that the next piece writes one, then killed.
      kill -s STOP $pid 2>/dev/null || true
      sleep 6
      kill -s CONT $pid 2>/dev/null || true
      sleep 0.03
    fi
    kill -s $how $pid 2>/dev/null || echo "note: the scan of $stop_image ended before its SIG$how"
    wait $pid 2>/dev/null || true
    [ $how = KILL ] && { find "$snap" -name Pass_Checkpoint | grep -q . || echo "note: no checkpoint was left to read"; }
    # The index names the scan folder by its path: each build continues the same copy in place.
    cp -a "$snap" "$snap.kept"
    for side in a b; do
      cli=$a; [ $side = b ] && cli=$b
      rm -rf "$snap"
      cp -a "$snap.kept" "$snap"
      run_side "$cli" "$snap" "$work/$n/$side/out" "$stop_image" --pro --resume
      mv "$snap" "$work/$n/$side-data"
    done
    resumed=$(grep -o '"resumed":[a-z]*' "$work/$n/a/out/scan.json" || echo '"resumed":?')
    compare "$(basename "$stop_image") stopped by SIG$how, continued ($resumed)" "$work/$n/a-data" "$work/$n/b-data" \
      "$work/$n/a/out" "$work/$n/b/out"
  done
fi
exit $failed
