# report.xml's byte runs against The Sleuth Kit's istat: python3 check_runs.py IMAGE REPORT
import os, re, subprocess, sys
import xml.etree.ElementTree as ET
image, report = sys.argv[1], sys.argv[2]
ns = {'d': 'http://www.forensicswiki.org/wiki/Category:Digital_Forensics_XML'}
run = lambda *a: subprocess.run(a, capture_output=True, text=True, check=True).stdout
fsstat = run('fsstat', image)
ntfs = 'File System Type: NTFS' in fsstat
unit = int(re.search(r'Cluster Size: (\d+)', fsstat).group(1)) if ntfs else 512
inodes = {}
for line in run('fls', '-r', '-p', image).splitlines():
    m = re.match(r'[r-]/r (\* )?(\d+)(-\d+-\d+)?:\t(.*)$', line)
    # An alternate data stream ("file:stream") is its own $DATA: istat names it by its type and id.
    if m: inodes.setdefault(os.path.basename(m.group(4)), (m.group(2), m.group(3) if ':' in m.group(4) else None))
def expected(inode, size):
    inode, typeid = inode
    text = run('istat', image, inode)
    if ntfs:
        data = r'\(' + re.escape(typeid[1:]) + r'\)\s+Name: \S+' if typeid else r'\(128-\d+\)\s+Name: N/A'
        m = re.search(r'Type: \$DATA ' + data + r'\s+(Resident|Non-Resident)[^\n]*\n((?:[\d ]+\n)*)', text)
        if m is None or m.group(1) == 'Resident': return []
        units = m.group(2).split()
    else:
        units = text.split('Sectors:\n', 1)[1].split()
    runs, left = [], size
    for u in map(int, units):
        if left <= 0: break
        take = min(unit, left)
        if runs and runs[-1][0] + runs[-1][1] == u * unit and runs[-1][1] % unit == 0:
            runs[-1][1] += take
        else:
            runs.append([u * unit, take])
        left -= take
    return [tuple(r) for r in runs]
checked, pieces, different = 0, 0, []
for f in ET.parse(report).getroot().findall('d:fileobject', ns):
    name = os.path.basename(f.find('d:filename', ns).text)
    # Every file here was deleted: the report never calls one allocated.
    if f.findtext('d:alloc', None, ns) == '1': different.append(name + ': alloc 1')
    if name not in inodes: continue
    size = int(f.find('d:filesize', ns).text)
    got = [(int(r.get('img_offset')), int(r.get('len'))) for r in f.findall('d:byte_runs/d:byte_run', ns)]
    offsets = [int(r.get('file_offset')) for r in f.findall('d:byte_runs/d:byte_run', ns)]
    want = expected(inodes[name], size)
    if offsets != [sum(l for _, l in got[:i]) for i in range(len(got))] or got != want:
        different.append(f'{name}: {got} != {want}')
    checked += 1
    pieces += len(want) > 1
print(f'checked {checked}, in pieces {pieces}, different {len(different)}')
for d in different: print(d)
