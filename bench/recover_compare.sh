#!/usr/bin/env bash
# Recovers the same images with two builds of palisade-cli and compares what each leaves: the
# copies byte for byte with their modification and access times, report.xml and recover --json
# (the destination's path and the report's start time set aside). Times are compared where the
# report gives the copy one (the found entry's; a copy without one keeps its own); "fixed" says a
# build keeps the entry's time where the other does not (a copy read back after its times were
# set gets the time of that read as its access time). Then counts, with strace, what
# each recover reads per byte it writes: from the image, and back from its own copies.
# Images: a card made as the demo makes it (fast and professional scan), the DFTT FAT and NTFS
# undelete images and its JPEG search image (professional scan: carving), fatcat's deleted.img,
# and an exFAT card written through exfat-fuse (needs root and /dev/fuse; left out otherwise).
# Usage: bash bench/recover_compare.sh OLD_CLI NEW_CLI
set -uo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
old=${1:?usage: recover_compare.sh OLD_CLI NEW_CLI}
new=${2:?usage: recover_compare.sh OLD_CLI NEW_CLI}
external=$root/../shared/testdata/external
for tool in strace unzip mkfs.vfat mcopy python3; do
  command -v "$tool" >/dev/null || { echo "needs $tool" >&2; exit 2; }
done
work=$(mktemp -d)
mnt=$work/mnt
loop=""
cleanup() {
  mountpoint -q "$mnt" 2>/dev/null && umount "$mnt"
  [ -n "$loop" ] && losetup -d "$loop" 2>/dev/null
  [ -n "${KEEP_WORK:-}" ] && echo "kept $work" >&2 || rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/img" "$mnt"
files=$root/scripts/demo-files

# The demo's card.
demo=$work/img/demo.img
truncate -s 64M "$demo"
mkfs.vfat -F 32 -n DEMOCARD "$demo" >/dev/null
m=(-i "$demo")
mmd "${m[@]}" ::/DCIM ::/DCIM/100PHOTO ::/Pictures ::/Documents ::/Documents/Old
mcopy "${m[@]}" "$files/IMG_0001.JPG" "$files/IMG_0002.JPG" "$files/Beach at sunset.jpg" ::/DCIM/100PHOTO/
mcopy "${m[@]}" "$files/Birthday.png" ::/Pictures/
mcopy "${m[@]}" "$files/Letter to Anna.pdf" "$files/Budget.docx" ::/Documents/
mcopy "${m[@]}" "$files/Shopping list.txt" ::/Documents/Old/
mdel "${m[@]}" ::/DCIM/100PHOTO/IMG_0002.JPG "::/DCIM/100PHOTO/Beach at sunset.jpg" "::/Documents/Letter to Anna.pdf"
mdeltree "${m[@]}" ::/Pictures ::/Documents/Old
cases=("demo-fast|$demo|--fast" "demo-pro|$demo|--pro")

take_zip() {  # take_zip NAME ZIP: the .dd inside, as img/NAME
  local into=$work/unzip-$1
  mkdir -p "$into" && unzip -q -o "$2" -d "$into" && find "$into" -type f -name '*.dd' -print -quit | xargs -I{} mv {} "$work/img/$1"
}
if [ -d "$external/dftt" ]; then
  take_zip fat.dd "$external/dftt/6-undel-fat.zip" && cases+=("fat|$work/img/fat.dd|--fast")
  take_zip ntfs.dd "$external/dftt/7-undel-ntfs.zip" && cases+=("ntfs|$work/img/ntfs.dd|--fast" "ntfs-pro|$work/img/ntfs.dd|--pro")
  take_zip jpeg.dd "$external/dftt/8-jpeg-search.zip" && cases+=("carved|$work/img/jpeg.dd|--pro")
fi
if [ -f "$external/fatcat-images/deleted.img.gz" ]; then
  gunzip -c "$external/fatcat-images/deleted.img.gz" >"$work/img/deleted.img" && cases+=("fatcat|$work/img/deleted.img|--fast")
fi
if [ "$(id -u)" = 0 ] && [ -e /dev/fuse ] && command -v mount.exfat-fuse >/dev/null && command -v mkfs.exfat >/dev/null; then
  exfat=$work/img/exfat.img
  truncate -s 64M "$exfat"
  mkfs.exfat -L CARD "$exfat" >/dev/null
  if loop=$(losetup -f --show "$exfat") && mount.exfat-fuse "$loop" "$mnt" 2>/dev/null; then
    mkdir -p "$mnt/DCIM/100PHOTO" "$mnt/Docs"
    cp "$files"/*.JPG "$files/Beach at sunset.jpg" "$mnt/DCIM/100PHOTO/"
    cp "$files"/*.pdf "$files"/*.docx "$files"/*.txt "$mnt/Docs/"
    sync
    rm "$mnt/DCIM/100PHOTO/IMG_0002.JPG" "$mnt/Docs/Budget.docx"
    umount "$mnt"
    losetup -d "$loop"
    loop=""
    cases+=("exfat|$exfat|--fast")
  fi
fi

# Runs one build's scan and recover of one case; the recover under strace.
run() {  # run WHICH CLI NAME IMAGE MODE
  local out=$work/$1/$3 data=$work/$1-data
  mkdir -p "$data" "$work/$1"
  local scan=(scan "$4")
  [ "$5" = --fast ] && scan=(scan --fast "$4")
  XDG_DATA_HOME=$data XDG_CONFIG_HOME=$data "$2" "${scan[@]}" >/dev/null 2>&1
  XDG_DATA_HOME=$data XDG_CONFIG_HOME=$data strace -f -qq -y -s 0 -e trace=openat,read,pread64,write,pwrite64 \
    -o "$work/$1/$3.strace" "$2" recover "$4" --all --keep-folders "$5" --json --to "$out" >"$work/$1/$3.json" 2>/dev/null
}

python3 - "$work" "${cases[@]}" <<'PY' >"$work/cases.txt"
import sys
for c in sys.argv[2:]: print(c)
PY
status=0
printf "%-10s %-7s %-7s %-7s %-7s %-7s %-5s  %s\n" case copies mtimes atimes report json files "read from image / back from copies, per byte written: old -> new"
while IFS='|' read -r name image mode; do
  run old "$old" "$name" "$image" "$mode"
  run new "$new" "$name" "$image" "$mode"
  python3 - "$work" "$name" "$image" <<'PY' || status=1
import json, os, re, sys
work, name, image = sys.argv[1:4]
def tree(root):
    files = {}
    for d, _, names in os.walk(root):
        for n in names:
            p = os.path.join(d, n)
            rel = os.path.relpath(p, root)
            if rel == "report.xml": continue
            st = os.lstat(p)  # before the read below, which may set the access time
            files[rel] = (open(p, "rb").read(), st.st_mtime_ns, st.st_atime_ns)
    return files
def norm(text, root):
    text = text.replace(root, "DEST")
    return re.sub(r"<start_time>[^<]*</start_time>", "<start_time/>", text)
# Bytes read from the image once the first copy was created (opening the volume, scanning and
# listing come before it), read back from the copies, and written into them.
def counts(trace, root):
    medium = back = written = 0
    copying = False
    pat = re.compile(r'^\d+\s+(read|pread64|write|pwrite64)\((\d+)<([^>]*)>.*\)\s+=\s+(\d+)')
    for line in open(trace, errors="replace"):
        if not copying and "openat(" in line and "O_CREAT" in line and "report.xml" not in line and \
                ("= %s" % "") in line and ("<" + root + "/") in line.split(" = ")[-1]:
            copying = True
        m = pat.match(line)
        if not m: continue
        call, path, n = m.group(1), m.group(3), int(m.group(4))
        mine = path.startswith(root + "/") and "report.xml" not in os.path.basename(path)
        if call.startswith("read") or call.startswith("pread"):
            if path == os.path.realpath(image) and copying: medium += n
            elif mine: back += n
        elif mine: written += n
    return medium, back, written
res = {}
for which in ("old", "new"):
    root = os.path.realpath(os.path.join(work, which, name))
    report = os.path.join(root, "report.xml")
    res[which] = dict(tree=tree(root) if os.path.isdir(root) else {},
                      report=norm(open(report).read(), root) if os.path.exists(report) else "",
                      json=norm(open(os.path.join(work, which, name + ".json")).read(), root),
                      counts=counts(os.path.join(work, which, name + ".strace"), root))
o, n = res["old"], res["new"]
same_bytes = {k: v[0] for k, v in o["tree"].items()} == {k: v[0] for k, v in n["tree"].items()}
# The times the report gives each copy (the found entry's); a copy without one keeps its own.
import calendar, time
def report_times(which):
    root = os.path.realpath(os.path.join(work, which, name))
    path = os.path.join(root, "report.xml")
    times = {}
    if not os.path.exists(path): return times
    for obj in re.findall(r"<fileobject>(.*?)</fileobject>", open(path).read(), re.S):
        to = re.search(r"<recovered_to>([^<]*)</recovered_to>", obj)
        if not to or not to.group(1).startswith(root + "/"): continue
        stamp = lambda tag: (lambda m: calendar.timegm(time.strptime(m.group(1), "%Y-%m-%dT%H:%M:%SZ")) if m else None)(
            re.search(r"<%s>([^<]*)</%s>" % (tag, tag), obj))
        times[os.path.relpath(to.group(1), root)] = (stamp("mtime"), stamp("atime"))
    return times
def as_reported(which, index):
    reported = report_times(which)
    return all(reported.get(k, (None, None))[index - 1] in (None, v[index] // 10**9)
               for k, v in res[which]["tree"].items())
def times_word(index):
    if {k: v[index] for k, v in o["tree"].items() if report_times("old").get(k, (None, None))[index - 1]} == \
       {k: v[index] for k, v in n["tree"].items() if report_times("new").get(k, (None, None))[index - 1]}:
        return "same"
    return "fixed" if as_reported("new", index) and not as_reported("old", index) else "DIFFER"
same_mtimes = times_word(1)
same_atimes = times_word(2)
word = lambda b: "same" if b else "DIFFER"
def ratio(c):
    m, b, w = c
    return "%.2f / %.2f" % (m / w, b / w) if w else "nothing written"
print("%-10s %-7s %-7s %-7s %-7s %-7s %-5d  %s -> %s" % (name, word(same_bytes), same_mtimes, same_atimes, word(o["report"] == n["report"]),
      word(o["json"] == n["json"]), len(n["tree"]), ratio(o["counts"]), ratio(n["counts"])))
if os.environ.get("SHOW_DIFF") and "DIFFER" in (same_mtimes, same_atimes):
    for k in sorted(o["tree"]):
        if k in n["tree"] and o["tree"][k][1:] != n["tree"][k][1:]: print("  times of", k, o["tree"][k][1:], n["tree"][k][1:])
if os.environ.get("SHOW_DIFF") and o["report"] != n["report"]:
    import difflib
    sys.stdout.writelines(difflib.unified_diff(o["report"].splitlines(True), n["report"].splitlines(True), "old", "new"))
if os.environ.get("SHOW_DIFF") and o["json"] != n["json"]:
    import difflib
    sys.stdout.writelines(difflib.unified_diff(o["json"].splitlines(True), n["json"].splitlines(True), "old", "new"))
times_ok = "DIFFER" not in (same_mtimes, same_atimes)
sys.exit(0 if same_bytes and times_ok and o["report"] == n["report"] and o["json"] == n["json"] else 1)
PY
done <"$work/cases.txt"
exit $status
