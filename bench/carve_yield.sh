#!/usr/bin/env bash
# Carving yield against PhotoRec. Builds a raw image (no file system) from the real-file corpus
# (tests/fixtures/carving, an ISO, VMDK and VHDX image made with genisoimage and qemu-img when
# installed, and, when present, ../shared/testdata/external/file-type-fixtures and the camera raw
# samples beside it; BENCH_RAW=none leaves those out): each
# file at a 512- or 4096-byte aligned offset, followed in turn by nothing, zeros or random bytes,
# two of them cut short. Runs palisade-cli's professional scan and recover --all on it, and
# `photorec /cmd` when it is installed, then sorts every placed file, per type and in total, as
# byte-exact, too long, too short or missing, and counts the outputs that start at no placed file
# (junk). PhotoRec is told the 512-byte block size: left to guess it from the first files it
# finds, it looks only at 64 KiB boundaries of this image. A second, random-only image (BENCH_RANDOM_MIB, 256 MiB unless set; 0 skips it) counts
# what each tool makes of noise.
# BENCH_KEEP=1 keeps the images and outputs. Usage: bash bench/carve_yield.sh [path to palisade-cli]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cli=${1:-$root/build/release/app/palisade-cli/palisade-cli}
external=${BENCH_EXTERNAL:-$root/../shared/testdata/external/file-type-fixtures}
raw=${BENCH_RAW:-$root/../shared/testdata/external/camera-raw-samples}
random_mib=${BENCH_RANDOM_MIB:-256}
[ -x "$cli" ] || { echo "no palisade-cli at $cli (build the release configuration first)" >&2; exit 2; }
photorec=$(command -v photorec || true)

work=$(mktemp -d)
if [ -n "${BENCH_KEEP:-}" ]; then echo "work folder kept: $work"; else trap 'rm -rf "$work"' EXIT; fi
export XDG_DATA_HOME=$work/data

# Disc and disk images too big to keep among the fixtures, made here when the tools are there: an
# ISO 9660 image of a few fixtures (genisoimage), and a small FAT volume holding a photo as VMDK
# and VHDX (mkfs.vfat, mtools, qemu-img).
made=$work/made
mkdir -p "$made"
if command -v genisoimage >/dev/null; then
  mkdir -p "$work/disc" && cp "$root/tests/fixtures/carving/"{jfif.jpg,notes.txt,tone.mp3} "$work/disc/"
  genisoimage -quiet -R -J -o "$made/disc.iso" "$work/disc"
fi
if command -v qemu-img >/dev/null && command -v mkfs.vfat >/dev/null && command -v mcopy >/dev/null; then
  truncate -s 4M "$work/volume.img" && mkfs.vfat "$work/volume.img" >/dev/null
  mcopy -i "$work/volume.img" "$root/tests/fixtures/carving/exif.jpg" "$root/tests/fixtures/carving/notes.txt" ::
  qemu-img convert -f raw -O vmdk "$work/volume.img" "$made/disk.vmdk"
  qemu-img convert -f raw -O vhdx "$work/volume.img" "$made/disk.vhdx"
fi

python3 - "$root/tests/fixtures/carving" "$external" "$raw" "$work/corpus.img" "$work/layout.tsv" "$made" <<'PY'
import os, random, sys
ours, external, raw, image, layout, made = sys.argv[1:7]
skip = {"README.md", "make_corpus.sh", "SHA256SUMS", "SOURCE.md", "README"}
files = []
for folder in (ours, external, raw, made):
    if os.path.isdir(folder):
        for name in sorted(os.listdir(folder)):
            path = os.path.join(folder, name)
            if name not in skip and os.path.isfile(path):
                files.append(path)

def kind(name):
    # clip.mp4 -> mp4, member.txt.gz -> gz, fixture.doc.cfb -> doc, fixture-imovie.mp4 -> mp4
    parts = name.split(".")
    if parts[-1] in ("cfb", "asf") and len(parts) > 2:
        return parts[-2]
    return parts[-1].lower()

rng = random.Random(20261218)
cut = {len(files) // 3, 2 * len(files) // 3}  # two files cut short
out = bytearray(rng.randbytes(8192))
rows = []
for i, path in enumerate(files):
    data = open(path, "rb").read()
    if i in cut:
        data = data[: len(data) * 3 // 5]
    align = 4096 if i % 2 else 512
    out += b"\0" * (-len(out) % align)
    rows.append((len(out), len(data), kind(os.path.basename(path)), os.path.basename(path), "cut" if i in cut else ""))
    out += data
    gap = i % 3  # 0: the next file follows at once, 1: zeros, 2: random bytes
    if gap == 1:
        out += b"\0" * rng.randrange(512, 16384)
    elif gap == 2:
        out += rng.randbytes(rng.randrange(512, 16384))
out += rng.randbytes(8192)
out += b"\0" * (-len(out) % 4096)
with open(image, "wb") as f:
    f.write(out)
with open(layout, "w") as f:
    for r in rows:
        f.write("\t".join(str(v) for v in r) + "\n")
print(f"corpus image: {len(out) >> 10} KiB, {len(rows)} files ({sum(1 for r in rows if r[4])} cut short)")
PY

run_palisade() {  # image, output folder
  "$cli" scan --pro --restart --quiet "$1" >/dev/null
  "$cli" recover "$1" --all --to "$2" --force >/dev/null 2>&1 || true
}
run_photorec() {  # image, output folder
  [ -n "$photorec" ] || return 0
  mkdir -p "$2"
  (cd "$work" && "$photorec" /log /d "$2/f" /cmd "$1" partition_none,blocksize,512,options,paranoid,fileopt,everything,enable,search \
    >/dev/null 2>&1) || true
}

run_palisade "$work/corpus.img" "$work/pal"
run_photorec "$work/corpus.img" "$work/pr"

if [ "$random_mib" -gt 0 ]; then
  python3 - "$work/random.img" "$random_mib" <<'PY'
import random, sys
rng = random.Random(7)
with open(sys.argv[1], "wb") as f:
    for _ in range(int(sys.argv[2])):
        f.write(rng.randbytes(1 << 20))
PY
  rm -rf "$XDG_DATA_HOME"
  run_palisade "$work/random.img" "$work/pal-random"
  run_photorec "$work/random.img" "$work/pr-random"
fi

python3 - "$work" "$random_mib" "${photorec:+yes}" <<'PY'
import os, re, sys, collections
work, random_mib, have_pr = sys.argv[1], int(sys.argv[2]), sys.argv[3] == "yes"
image = open(os.path.join(work, "corpus.img"), "rb").read()
placed = []
for line in open(os.path.join(work, "layout.tsv")):
    off, size, kind, name, note = line.rstrip("\n").split("\t")
    placed.append((int(off), int(size), kind, name, note))
starts = {p[0]: p for p in placed}

def outputs(folder, pattern):
    found = []
    for base, _, names in os.walk(folder):
        for n in names:
            m = re.match(pattern, n)
            if m:
                path = os.path.join(base, n)
                found.append((int(m.group(1)) * 512, os.path.getsize(path), path))
    return found

def judge(found):
    by_start = collections.defaultdict(list)
    junk = 0
    for off, size, path in found:
        if off in starts:
            by_start[off].append((size, path))
        else:
            junk += 1
    verdicts = {}
    for off, size, kind, name, note in placed:
        got = by_start.get(off)
        if not got:
            verdicts[off] = "missing"
            continue
        # More than one output at one offset: the best counts, the rest are junk.
        best = None
        for gsize, path in got:
            data = open(path, "rb").read()
            want = image[off:off + size]
            if data == want:
                v = "exact"
            elif len(data) > size and data[:size] == want:
                v = "long"
            elif len(data) < size and want[:len(data)] == data:
                v = "short"
            else:
                v = "short" if len(data) < size else "long"
            rank = {"exact": 0, "long": 1, "short": 2}[v]
            if best is None or rank < best[0]:
                best = (rank, v)
        junk += len(got) - 1
        verdicts[off] = best[1]
    return verdicts, junk

pal, pal_junk = judge(outputs(os.path.join(work, "pal"), r"^(\d+)(?:\(\d+\))?\."))
pr, pr_junk = judge(outputs(os.path.join(work, "pr"), r"^[ft](\d+)")) if have_pr else ({}, 0)

# The kinds the carver's table covers (its extensions, and kinds it carves under another name:
# WebM as Matroska, the ZIP-based documents as ZIP, an installer database as OLE2).
carved = set("""mpeg mpg vob mp4 rmvb rm wmv asf wma swf avi flv 3gp mkv ts mts mxf mp3 mid ape wav mov mp2 mmf
gif bmp dib jpg jpeg jpe jfif png psd tif tiff ico doc dot wps wpt xls xlt xla et ett ppt pot pps dps dpt ole docx
docm dotm dotx xlsx xlsb xlsm xlam xltx xltm pptx pptm potx potm ppsx ppsm pdf gz gzip 7z zip rar cab exe dll sys
gho db dbx pst fla ttf webm sqlite msi jar epub odt ods ogg flac m4a heic aif aiff amr webp icns xz chm ps
woff rtf xml cr2 cr3 crw nef nrw arw sr2 srf dng orf rw2 raf pef srw x3f mrw iiq 3fr opus aac
vhd
avif lrv thm odp jxl djvu djv psb
txt csv html json log cpp py sh iso vmdk vhdx wal ost""".split())
cols = ("exact", "long", "short", "missing")
kinds = sorted({p[2] for p in placed})
def tally(verdicts, kind=None):
    c = collections.Counter(verdicts[p[0]] for p in placed if kind is None or p[2] == kind)
    return [c[k] for k in cols]
head = "exact long short miss"
print(f"{'type':8} {'n':>3} | palisade: {head} | photorec: {head}")
for k in kinds:
    n = sum(1 for p in placed if p[2] == k)
    a = tally(pal, k)
    b = tally(pr, k) if have_pr else ["-"] * 4
    mark = (" <" if have_pr and a[0] < b[0] else "") + ("" if k in carved else "  (not in the carver's table)")
    print(f"{k:8} {n:>3} |          " + " ".join(f"{v:>5}" if i == 0 else f"{v:>4}" for i, v in enumerate(a))
          + " |           " + " ".join(f"{v:>5}" if i == 0 else f"{v:>4}" for i, v in enumerate(b)) + mark)
a, b = tally(pal), tally(pr) if have_pr else ["-"] * 4
print(f"{'total':8} {len(placed):>3} |          " + " ".join(f"{v:>5}" if i == 0 else f"{v:>4}" for i, v in enumerate(a))
      + " |           " + " ".join(f"{v:>5}" if i == 0 else f"{v:>4}" for i, v in enumerate(b)))
ours = [p for p in placed if p[2] in carved]
def tally_in(verdicts):
    c = collections.Counter(verdicts[p[0]] for p in ours)
    return [c[k] for k in cols]
a, b = tally_in(pal), tally_in(pr) if have_pr else ["-"] * 4
print(f"{'in table':8} {len(ours):>3} |          " + " ".join(f"{v:>5}" if i == 0 else f"{v:>4}" for i, v in enumerate(a))
      + " |           " + " ".join(f"{v:>5}" if i == 0 else f"{v:>4}" for i, v in enumerate(b)))
print(f"junk outputs (start at no placed file): palisade {pal_junk}, photorec {pr_junk if have_pr else '-'}")
cut = [p for p in placed if p[4]]
for p in cut:
    print(f"cut short: {p[3]} ({p[1]} bytes kept): palisade {pal[p[0]]}, photorec {pr.get(p[0], '-') if have_pr else '-'}")
if random_mib > 0:
    n_pal = len(outputs(os.path.join(work, "pal-random"), r"^(\d+)"))
    n_pr = len(outputs(os.path.join(work, "pr-random"), r"^[ft](\d+)")) if have_pr else "-"
    print(f"files out of {random_mib} MiB of random bytes: palisade {n_pal}, photorec {n_pr}")
PY
