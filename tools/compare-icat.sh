#!/bin/sh
# Compares the files solvane-cli undelete restores with The Sleuth Kit's icat for the same MFT
# record, on every NTFS fixture image (or on the images given as arguments; an exFAT image's files
# are matched with fls's entries by their paths). Each deleted file the undelete writes must equal
# icat's output byte for byte, except where the undelete's rules differ from icat's on purpose,
# which are counted apart:
#   - files of size 0: the undelete refuses them ("no data"), icat writes nothing;
#   - files whose original bytes a fixture's manifest (tests/fixtures/*/IMAGE.manifest, its
#     sha256 column) holds, where ours are those bytes and icat's are not, or where neither are
#     (clusters taken by a newer file: nothing can bring the file back).
# A named stream's record ("file:stream", restored as "file_stream") is compared with icat of
# the file's $DATA attribute of that name (RECORD-128-ID, the id as istat lists it).
#   tools/compare-icat.sh [--cli PATH] [IMAGE ...]
# Needs icat (Debian package sleuthkit) and python3. Exit status 1 when anything else differs.
set -e
cd "$(dirname "$0")/.."
cli=build/linux/cli/solvane-cli
if [ "$1" = "--cli" ]; then cli=$2; shift 2; fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if [ $# -eq 0 ]; then
  for f in tests/fixtures/ntfs/*.img.xz tests/fixtures/recovery/*.img.xz; do
    case $(basename "$f") in *fat*) continue ;; esac   # NTFS record numbers only
    out="$work/$(basename "$f" .xz)"
    xz -dc "$f" > "$out"
    set -- "$@" "$out"
  done
fi
status=0
for img in "$@"; do
  rm -rf "$work/out"
  "$cli" undelete "$img" --to "$work/out" --all --json > "$work/ours.jsonl" 2>/dev/null || true
  python3 - "$img" "$work/ours.jsonl" <<'PY' || status=1
import glob, hashlib, json, os, re, subprocess, sys
img, ours = sys.argv[1], sys.argv[2]
STREAM_BASE, MFT_MASK = 1 << 63, (1 << 48) - 1
exfat = "File System Type: exFAT" in subprocess.run(["fsstat", img], capture_output=True, text=True).stdout
by_path = {}
if exfat:
    listing = subprocess.run(["fls", "-r", "-d", "-p", img], capture_output=True, text=True).stdout
    for line in listing.splitlines():
        head, _, name = line.partition("\t")
        if name.startswith("$OrphanFiles/"):
            name = "ORPHAN/" + name[len("$OrphanFiles/"):]
        by_path.setdefault(name, head.split()[-1].rstrip(":"))
original = {}
base = os.path.basename(img)
base = base[:-4] if base.endswith(".img") else base
for manifest in glob.glob(os.path.join("tests/fixtures", "*", base + ".manifest")):
    for line in open(manifest, encoding="utf-8"):
        f = line.rstrip("\n").split("\t")
        if len(f) > 4 and not line.startswith("#") and re.fullmatch(r"[0-9a-f]{64}", f[4]):
            original[f[0]] = f[4]
def address(j):
    if exfat:
        return by_path.get(j["path"].split("/out/", 1)[-1])
    # The stream's number (bits 48 to 62) counts the file's named $DATA attributes in the order
    # istat lists them.
    if j["id"] <= STREAM_BASE:
        return str(j["id"])
    record, k = j["id"] & MFT_MASK, (j["id"] >> 48) & 0x7FFF
    listing = subprocess.run(["istat", img, str(record)], capture_output=True, text=True).stdout
    named = []
    for m in re.finditer(r"Type: \$DATA \(128-(\d+)\)\s+Name: (\S+)", listing):
        if m.group(2) != "N/A" and m.group(2) not in [n for _, n in named]:
            named.append((m.group(1), m.group(2)))
    return "%d-128-%s" % (record, named[k - 1][0]) if 0 < k <= len(named) else str(record)
same = differ = expected = 0
for line in open(ours):
    j = json.loads(line)
    if "summary" in j or j.get("folder"):
        continue
    where = address(j)
    if where is None:
        print("  %s: %s is not among fls's entries" % (img.split("/")[-1], j["path"].split("/out/")[-1]))
        continue
    theirs = subprocess.run(["icat", img, where], capture_output=True).stdout
    try:
        mine = open(j["path"], "rb").read()
    except OSError:
        mine = None
    known = original.get(j["path"].split("/out/", 1)[-1])
    sha = lambda b: hashlib.sha256(b).hexdigest()
    if mine == theirs:
        same += 1
    elif j["size"] == 0:
        expected += 1
        print("  %s: %s (%s)" % (img.split("/")[-1], j["path"].split("/out/")[-1], j.get("message", "")))
    elif known and mine is not None and sha(mine) == known and sha(theirs) != known:
        expected += 1
        print("  %s: %s: ours are the original bytes, icat's are not" % (img.split("/")[-1], j["path"].split("/out/")[-1]))
    elif known and mine is not None and sha(mine) != known and sha(theirs) != known:
        expected += 1
        print("  %s: %s: neither ours nor icat's are the original bytes" % (img.split("/")[-1], j["path"].split("/out/")[-1]))
    else:
        differ += 1
        print("DIFFERS %s record %s: ours %s bytes, icat %d bytes" % (j["path"], j["id"],
              "no" if mine is None else len(mine), len(theirs)))
print("%s: %d equal to icat, %d differ as intended, %d differ" % (img.split("/")[-1], same, expected, differ))
sys.exit(1 if differ else 0)
PY
done
exit $status
