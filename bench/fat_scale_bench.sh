#!/usr/bin/env bash
# The fast FAT scan at scale, against The Sleuth Kit on the same image in the same run. Builds a
# 1 GiB FAT32 image holding 100,000 files in folders of 500 (BENCH_FILES and BENCH_IMAGE_MIB
# change that) with mkfs.vfat and mtools, then deletes everything: the first half of the folders
# emptied with mdel, the second half removed with mdeltree. Times, with peak memory from
# /usr/bin/time -v:
#   scan --fast                         against fls -rd
#   ls --fast of the top and of one removed folder, types --fast
#                                       against fls -rd
#   recover --fast --all --keep-folders against tsk_recover (which copies the deleted files)
# and prints each time, its ratio to the oracle's, and how many files each side found. Not run by
# CI (a few minutes). Usage: bash bench/fat_scale_bench.sh [path to palisade-cli]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cli=${1:-$root/build/release/app/palisade-cli/palisade-cli}
files=${BENCH_FILES:-100000}
per_folder=${BENCH_PER_FOLDER:-500}
mib=${BENCH_IMAGE_MIB:-1024}
[ -x "$cli" ] || { echo "no palisade-cli at $cli (build the release configuration first)" >&2; exit 2; }
for tool in mkfs.vfat mcopy mdel mdeltree fls tsk_recover /usr/bin/time python3; do
  command -v "$tool" >/dev/null || { echo "missing $tool (scripts/setup.sh installs it)" >&2; exit 2; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
image=$work/scale.img
folders=$(((files + per_folder - 1) / per_folder))
export MTOOLS_SKIP_CHECK=1 XDG_DATA_HOME=$work/data

# The files: a text line naming each, then filler, 200 bytes to 9 KiB, from a fixed seed.
t0=$(date +%s)
python3 - "$work/tree" "$files" "$per_folder" <<'PY'
import os, random, sys
tree, files, per = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
rng = random.Random(20261218)
filler = bytes(range(32, 127)) * 100
for i in range(files):
    folder = os.path.join(tree, "F%04d" % (i // per + 1))
    if i % per == 0:
        os.makedirs(folder)
    size = rng.randint(200, 9216)
    with open(os.path.join(folder, "FILE%04d.TXT" % (i % per)), "wb") as out:
        head = b"file %d\n" % i
        out.write(head + (filler * (size // len(filler) + 1))[: size - len(head)])
PY
truncate -s "${mib}M" "$image"
mkfs.vfat -F 32 "$image" >/dev/null
mcopy -s -i "$image" "$work/tree"/F* ::/
half=$((folders / 2))
for ((f = 1; f <= half; f++)); do mdel -i "$image" "$(printf '::/F%04d/*' "$f")"; done
removed=()
for ((f = half + 1; f <= folders; f++)); do removed+=("$(printf '::/F%04d' "$f")"); done
[ ${#removed[@]} -eq 0 ] || mdeltree -i "$image" "${removed[@]}"
rm -rf "$work/tree"
t1=$(date +%s)
echo "image: ${mib} MiB FAT32, $files files in $folders folders of $per_folder, built in $((t1 - t0)) s"
cat "$image" >/dev/null  # warm the page cache

# run NAME OUTPUT COMMAND...: wall seconds and peak resident KiB of one command into $work/NAME.
run() {
  local name=$1 output=$2; shift 2
  local start end
  start=$(date +%s%N)
  /usr/bin/time -v -o "$work/$name.time" "$@" >"$output" 2>"$work/$name.err" || {
    echo "$name failed:" >&2; cat "$work/$name.err" >&2; exit 1; }
  end=$(date +%s%N)
  echo "$(( (end - start) / 1000000 )) $(sed -n 's/.*Maximum resident set size (kbytes): //p' "$work/$name.time")" >"$work/$name.figures"
}

run fls "$work/fls.txt" fls -rd "$image"
run scan "$work/scan.txt" "$cli" scan --fast --quiet --json "$image"
run ls_top "$work/ls_top.txt" "$cli" ls --fast --json "$image"
# The last folder listed is a removed one (its name may have got its first letter back).
last=$(python3 -c 'import json, sys; print(json.load(open(sys.argv[1]))["entries"][-1]["name"])' "$work/ls_top.txt")
run ls_folder "$work/ls_folder.txt" "$cli" ls --fast --json "$image" "$last"
run types "$work/types.txt" "$cli" types --fast --json "$image"
run tsk_recover "$work/tsk.txt" tsk_recover "$image" "$work/tsk-out"
run recover "$work/recover.txt" "$cli" recover --fast --json "$image" --all --keep-folders --to "$work/ours"

python3 - "$work" "$files" <<'PY'
import json, os, sys
work, files = sys.argv[1], int(sys.argv[2])
def figures(name):
    ms, kb = open(os.path.join(work, name + ".figures")).read().split()
    return int(ms) / 1000, int(kb) / 1024
def count_files(folder):
    return sum(len(f) for _, _, f in os.walk(folder))
fls_lines = [l for l in open(os.path.join(work, "fls.txt")) if l.startswith("r/r")]
scan = json.load(open(os.path.join(work, "scan.txt")))
found = scan.get("files", scan.get("found", "?"))
types = open(os.path.join(work, "types.txt")).read().count('"path"')
ours, theirs = count_files(os.path.join(work, "ours")), count_files(os.path.join(work, "tsk-out"))
rows = [("scan --fast", "scan", "fls"), ("ls --fast (top)", "ls_top", "fls"), ("ls --fast (one removed folder)", "ls_folder", "fls"),
        ("types --fast", "types", "fls"), ("recover --fast --all", "recover", "tsk_recover")]
print(f"deleted files: {files}; fls -rd lists {len(fls_lines)}, scan --fast finds {found}, types lists {types}")
print(f"recovered files: ours {ours}, tsk_recover {theirs}")
print(f"{'':32} {'seconds':>8} {'peak MB':>8} {'oracle':>12} {'seconds':>8} {'peak MB':>8} {'ratio':>6}")
for label, ours_name, oracle in rows:
    s, m = figures(ours_name)
    os_, om = figures(oracle)
    print(f"{label:32} {s:8.2f} {m:8.1f} {oracle:>12} {os_:8.2f} {om:8.1f} {s / os_:6.2f}")
PY
