#!/bin/sh
# Compares the deleted entries that The Sleuth Kit lists (fls -r -d -p -l) with solvane-cli scan
# on every FAT, NTFS and exFAT fixture image (or on the images given as arguments): every deleted entry
# fls lists must be in the scan with the same path, size and modification time, and the same
# access and creation times in the JSON "times" (FAT and exFAT). Both run in UTC
# (FAT times are shown as stored; NTFS times are UTC converted to the local zone).
# An emptied Recycle Bin's $R items are looked for by their MFT record (NTFS) or first cluster
# (FAT) under the original names their deleted $I files hold.
# Entries fls lists under $OrphanFiles are looked for under ORPHAN on NTFS and exFAT; on FAT, where fls
# names them by their short names, by their first cluster (istat), size and time anywhere in the
# scan. Differences that the scans make on purpose are counted apart; every other difference is
# printed.
#   tools/compare-tsk.sh [--cli PATH] [IMAGE ...]
# Needs fls and istat (Debian package sleuthkit) and python3.
set -e
cd "$(dirname "$0")/.."
cli=build/linux/cli/solvane-cli
if [ "$1" = "--cli" ]; then cli=$2; shift 2; fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if [ $# -eq 0 ]; then
  for f in tests/fixtures/fat/*.img.xz tests/fixtures/ntfs/*.img.xz tests/fixtures/exfat/*.img.xz \
           tests/fixtures/recycle/*.img.xz; do
    out="$work/$(basename "$f" .xz)"
    xz -dc "$f" > "$out"
    set -- "$@" "$out"
  done
fi
export TZ=UTC
status=0
for img in "$@"; do
  fls -z UTC -r -d -p -l "$img" > "$work/fls.txt" 2>/dev/null || true
  "$cli" scan --json "$img" > "$work/ours.jsonl" 2>"$work/err.txt" || true
  python3 - "$img" "$work/fls.txt" "$work/ours.jsonl" <<'PY' || status=1
import json, re, subprocess, sys
img, fls_path, ours_path = sys.argv[1:4]
ours = []
for line in open(ours_path, encoding='utf-8'):
    j = json.loads(line)
    if j["deleted"]:
        ours.append(j)
# Two records of one folder with one name: the scan tells them apart with "#id".
def plain(path):
    return '/'.join(re.sub(r'#\d+$', '', p) for p in path.split('/'))
by_path, by_cut = {}, {}
for j in ours:
    by_path.setdefault(plain(j["path"]), []).append(j)
    if '\ufffd' in j["path"]:
        by_cut.setdefault('/'.join(p.split('\ufffd')[0] for p in plain(j["path"]).split('/')), []).append(j)
tsk = []
others = {}   # by entry: fls's access and creation times
for line in open(fls_path, encoding='utf-8', errors='replace'):
    head, _, rest = line.rstrip('\n').partition('\t')
    if '*' not in head:
        continue
    cols = rest.split('\t')
    name = cols[0]
    stamp = lambda k: '' if len(cols) <= k or cols[k].startswith('0000') else cols[k][:19]
    mtime = stamp(1)
    size = int(cols[5]) if len(cols) > 5 and cols[5].isdigit() else 0
    inode = head.split()[-1].rstrip(':')
    tsk.append((head.split()[0], name, size, mtime, inode))
    others[len(tsk) - 1] = {"accessed": stamp(2), "created": stamp(4)}
fs = "NTFS" if any(n.startswith("$OrphanFiles/OrphanFile-") for _, n, _, _, _ in tsk) or "ntfs" in img else "FAT"
if "File System Type: exFAT" in subprocess.run(["fsstat", img], capture_output=True, text=True).stdout:
    fs = "exFAT"   # orphans keep their long names: found under ORPHAN by path
geometry = None
if fs == "FAT":
    st = subprocess.run(["fsstat", img], capture_output=True, text=True).stdout
    area = re.search(r"Cluster Area: (\d+)", st)
    spc = re.search(r"Cluster Size: (\d+)", st)
    bps = re.search(r"Sector Size: (\d+)", st)
    if area and spc and bps:
        geometry = (int(area.group(1)), int(spc.group(1)) // int(bps.group(1)))
def first_cluster(inode):
    out = subprocess.run(["istat", img, inode], capture_output=True, text=True).stdout
    m = re.search(r"Sectors:\s*\n\s*(\d+)", out)
    if not m or not geometry or int(m.group(1)) < geometry[0]:
        return 0
    return (int(m.group(1)) - geometry[0]) // geometry[1] + 2
purposely, differ, matched = [], [], 0
taken = set()
def ours_path_of(name):
    parts = name.split('/')
    if fs == "FAT":
        # TSK shows the erased first byte of a short name as "_", the scan as "?"
        parts = [('?' + p[1:]) if p.startswith('_') else p for p in parts]
    if parts[0] == "$OrphanFiles":
        parts[0] = "ORPHAN"
    return '/'.join(parts)
def one_second_later(ours, theirs):
    import datetime
    try:
        a = datetime.datetime.strptime(ours, "%Y-%m-%d %H:%M:%S")
        b = datetime.datetime.strptime(theirs, "%Y-%m-%d %H:%M:%S")
    except ValueError:
        return False
    return a - b == datetime.timedelta(seconds=1)
def ours_time(j):
    return (j.get("modified") or '').replace('T', ' ')
def take(candidates, folder, size, mtime):
    """The first candidate not yet matched with the same size (files) and time."""
    for j in candidates:
        if id(j) in taken or j["folder"] != folder:
            continue
        if not folder and j["size"] != size:
            continue
        if mtime and not folder and ours_time(j) != mtime:
            continue
        taken.add(id(j))
        return j
    return None
def other_times(j, at, name):
    """FAT and exFAT: the access and creation times of the JSON "times" against fls's; false
    when one differs."""
    if fs not in ("FAT", "exFAT"):
        return True
    for key, theirs in others[at].items():
        mine = ((j.get("times") or {}).get(key) or '')[:19].replace('T', ' ')
        if not theirs or mine == theirs:
            continue
        if fs == "exFAT" and key == "created" and one_second_later(mine, theirs):
            purposely.append(f"{name}: fls leaves out the creation's 10 ms field, whose odd second the scan keeps")
            continue
        if fs == "exFAT" and key == "accessed" and theirs.endswith("00:00:00") and mine[:10] == theirs[:10]:
            purposely.append(f"{name}: fls -l shows an exFAT access as its day alone (istat and fls -m give the time)")
            continue
        differ.append(f"{name}: {key} {theirs} in fls, {mine or 'none'} in the scan")
        return False
    return True
for at, (kind, name, size, mtime, inode) in enumerate(tsk):
    folder = kind.endswith('d')
    if fs == "NTFS" and name.startswith("$OrphanFiles/OrphanFile-"):
        purposely.append(f"{name}: a record without $FILE_NAME, passed over")
        continue
    if fs == "FAT" and name.startswith("$OrphanFiles/"):
        # fls names FAT orphans by their short names; the scan lists their long names where
        # it found the folder. Matched by first cluster, size and time.
        if folder:
            purposely.append(f"{name}: a lost folder, its files matched one by one")
            continue
        cluster = first_cluster(inode)
        cands = [j for j in ours if j["first_unit"] == cluster]
        if take(cands, folder, size, mtime):
            matched += 1
        else:
            differ.append(f"{name}: orphan (cluster {cluster}, size {size}, {mtime}) not in the scan")
        continue
    p = ours_path_of(name)
    cands = by_path.get(p, [])
    if not cands and take(by_cut.get(p, []), folder, size, mtime):
        purposely.append(f"{name}: fls cuts the name at a zero character, the scan shows it as U+FFFD")
        continue
    if not cands and re.match(r"\$Recycle\.Bin/[^/]+/[$_?][Rr]", name, re.I):
        # An item of an emptied bin: the scan names it as the deleted $I beside it says. The
        # same MFT record (NTFS) or first cluster and size (FAT).
        if fs == "NTFS":
            same = [j for j in ours if str(j["id"]) == inode.split('-')[0]]
        else:
            cluster = first_cluster(inode)
            same = [j for j in ours if cluster and j["first_unit"] == cluster and (folder or j["size"] == size)]
        if same and same[0]["folder"] == folder:
            purposely.append(f"{name}: an emptied bin's item, listed as {same[0]['path']} as its deleted $I says")
            continue
    if not cands:
        differ.append(f"{name}: listed by fls, not by the scan")
        continue
    if not take(cands, folder, size, ''):
        differ.append(f"{name}: size {size} in fls, {[j['size'] for j in cands]} in the scan")
        continue
    j = [j for j in cands if id(j) in taken][-1]
    if mtime and not folder and ours_time(j) != mtime:
        if fs == "exFAT" and one_second_later(ours_time(j), mtime):
            purposely.append(f"{name}: fls leaves out the 10 ms field, whose odd second the scan keeps")
            continue
        differ.append(f"{name}: modified {mtime} in fls, {ours_time(j)} in the scan")
        continue
    if not other_times(j, at, name):
        continue
    matched += 1
print(f"{img}: {matched} deleted entries agree, {len(purposely)} differ on purpose, {len(differ)} other differences")
for d in purposely[:3]:
    print("  on purpose:", d)
if len(purposely) > 3:
    print(f"  on purpose: ... {len(purposely) - 3} more of the same kind")
for d in differ:
    print("  DIFFERS:", d)
sys.exit(1 if differ else 0)
PY
done
exit $status
