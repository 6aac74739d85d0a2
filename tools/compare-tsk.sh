#!/bin/sh
# Compares the deleted entries that The Sleuth Kit lists (fls -r -d -p -l) with solvane-cli scan
# on every FAT and NTFS fixture image (or on the images given as arguments). Differences that the
# scans make on purpose are counted apart; every other difference is printed.
#   tools/compare-tsk.sh [--cli PATH] [IMAGE ...]
# Needs fls (Debian package sleuthkit) and python3.
set -e
cd "$(dirname "$0")/.."
cli=build/linux/cli/solvane-cli
if [ "$1" = "--cli" ]; then cli=$2; shift 2; fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if [ $# -eq 0 ]; then
  for f in tests/fixtures/fat/*.img.xz tests/fixtures/ntfs/*.img.xz; do
    out="$work/$(basename "$f" .xz)"
    xz -dc "$f" > "$out"
    set -- "$@" "$out"
  done
fi
status=0
for img in "$@"; do
  fls -r -d -p -l "$img" > "$work/fls.txt" 2>/dev/null || true
  "$cli" scan --json "$img" > "$work/ours.jsonl" 2>"$work/err.txt" || true
  python3 - "$img" "$work/fls.txt" "$work/ours.jsonl" <<'PY' || status=1
import json, sys
img, fls_path, ours_path = sys.argv[1:4]
ours = {}
for line in open(ours_path, encoding='utf-8'):
    j = json.loads(line)
    if j["deleted"]:
        ours[j["path"]] = j
tsk = []
for line in open(fls_path, encoding='utf-8', errors='replace'):
    head, _, rest = line.rstrip('\n').partition('\t')
    if '*' not in head:
        continue
    cols = rest.split('\t')
    name = cols[0]
    size = int(cols[5]) if len(cols) > 5 and cols[5].isdigit() else 0
    tsk.append((head.split()[0], name, size))
fs = "NTFS" if any(n.startswith("$OrphanFiles") for _, n, _ in tsk) or "ntfs" in img else "FAT"
purposely, differ, matched = [], [], 0
def ours_path_of(name):
    parts = name.split('/')
    if fs == "FAT":
        # TSK shows the erased first byte of a short name as "_", the scan as "?"
        parts = [('?' + p[1:]) if p.startswith('_') else p for p in parts]
    if parts[0] == "$OrphanFiles":
        parts[0] = "ORPHAN"
    return '/'.join(parts)
for kind, name, size in tsk:
    folder = kind.endswith('d')
    if fs == "NTFS" and name.startswith("$OrphanFiles/OrphanFile-"):
        purposely.append(f"{name}: a record without $FILE_NAME, passed over")
        continue
    p = ours_path_of(name)
    j = ours.get(p)
    if j is None:
        differ.append(f"{name}: listed by fls, not by the scan")
        continue
    if not folder and j["size"] != size:
        differ.append(f"{name}: size {size} in fls, {j['size']} in the scan")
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
