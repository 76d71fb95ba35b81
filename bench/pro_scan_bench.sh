#!/usr/bin/env bash
# Professional scan throughput, as a ratio to a plain sequential read of the same image in the same
# run. Builds an image of pseudo-random data (1 GiB unless BENCH_IMAGE_MIB says otherwise) with a
# few hundred real files from tests/fixtures/carving written at known offsets (BENCH_FILES sets how
# many: 15000 in 1 GiB fill about half of it, so the length finders run all the time), reads it once to warm
# the page cache, then times (a) cat to /dev/null and (b) palisade-cli scan --pro, and prints both
# wall times, their MB/s and the ratio b/a of the throughputs. The scan's logs go to a temporary
# data folder. BENCH_PACKED=1 fills the whole image with the files instead, back to back (each at the
# next sector, the rest of its last sector zero), as on a camera card; BENCH_FILES is then not used.
# BENCH_IMAGE=path builds the image there and keeps it (or reuses it when it is there already), for
# repeated runs and profiling. Usage: bash bench/pro_scan_bench.sh [path to palisade-cli]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cli=${1:-$root/build/release/app/palisade-cli/palisade-cli}
mib=${BENCH_IMAGE_MIB:-1024}
placements=${BENCH_FILES:-300}
[ "${BENCH_PACKED:-0}" = 1 ] && placements=packed
[ -x "$cli" ] || { echo "no palisade-cli at $cli (build the release configuration first)" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
image=${BENCH_IMAGE:-$work/bench.img}
fixtures=()
while IFS= read -r -d '' f; do fixtures+=("$f"); done < <(find "$root/tests/fixtures/carving" -type f ! -name '*.sh' ! -name '*.md' -size -2M -print0 | sort -z)
[ ${#fixtures[@]} -gt 0 ] || { echo "no fixtures in tests/fixtures/carving" >&2; exit 2; }

size=$((mib * 1048576))
if [ -n "${BENCH_IMAGE:-}" ] && [ -f "$image" ] && [ "$(stat -c %s "$image")" -eq "$size" ]; then
  echo "reusing $image"
elif [ "${BENCH_PACKED:-0}" = 1 ]; then
python3 - "$image" "$mib" "${fixtures[@]}" <<'PY'
import sys
path, mib, files = sys.argv[1], int(sys.argv[2]), sys.argv[3:]
size = mib << 20
blobs = []
for f in files:
    data = open(f, "rb").read()
    blobs.append(data + bytes(-len(data) % 512))
written, i = 0, 0
with open(path, "wb") as out:
    while written < size:
        blob = blobs[i % len(blobs)][: size - written]
        out.write(blob)
        written += len(blob)
        i += 1
print(f"{i} files back to back")
PY
else
# Pseudo-random data from a fixed seed, so every run scans the same bytes.
python3 - "$image" "$mib" <<'PY'
import random, sys
path, mib = sys.argv[1], int(sys.argv[2])
rng = random.Random(20261218)
with open(path, "wb") as out:
    for _ in range(mib):
        out.write(rng.randbytes(1 << 20))
PY

# File i goes to the sector-aligned offset (i + 1) x size / (placements + 1).
for ((i = 0; i < placements; i++)); do
  f=${fixtures[$((i % ${#fixtures[@]}))]}
  sector=$(((i + 1) * (size / 512) / (placements + 1)))
  dd if="$f" of="$image" bs=512 seek="$sector" conv=notrunc status=none
done
fi

now() { date +%s%N; }
cat "$image" >/dev/null  # warm the page cache
t0=$(now); cat "$image" >/dev/null; t1=$(now)
export XDG_DATA_HOME=$work/data
t2=$(now); "$cli" scan --pro --restart --quiet "$image" >"$work/scan.txt"; t3=$(now)

python3 - "$size" "$t0" "$t1" "$t2" "$t3" "$placements" "$work/scan.txt" <<'PY'
import sys
size, t0, t1, t2, t3 = (int(v) for v in sys.argv[1:6])
placed = sys.argv[6]
read_s, scan_s = (t1 - t0) / 1e9, (t3 - t2) / 1e9
mb = size / 1e6
print(f"image: {size >> 20} MiB, " + ("files back to back" if placed == "packed" else f"{placed} files placed"))
print(f"(a) plain read:        {read_s:8.3f} s  {mb / read_s:9.1f} MB/s")
print(f"(b) scan --pro:        {scan_s:8.3f} s  {mb / scan_s:9.1f} MB/s")
print(f"ratio b/a (throughput): {read_s / scan_s:.3f}  (target >= 0.6)")
print("scan: " + open(sys.argv[7]).read().strip().splitlines()[-1] if open(sys.argv[7]).read().strip() else "scan: (no output)")
PY
