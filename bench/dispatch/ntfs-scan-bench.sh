#!/bin/sh
# Benchmark of the NTFS basic scan against The Sleuth Kit on one large volume, in one run:
# makes (once, cached under $BENCH_DIR) an NTFS image with at least 200,000 MFT records through
# mkntfs and ntfs-3g, a fifth of the files deleted, then times
#   the basic scan alone (BuildFileList: MFT walk, linking pass, MarkEmptyFolders), solvane-cli
#   scan --json (that, plus the rating and date of every record it prints), fls -r -d -p, and
#   reading the whole image.
#   bench/dispatch/ntfs-scan-bench.sh [--build BUILD-DIR]   (needs solvane-cli and dispatch_scan_time)
# Needs root (FUSE), ntfs-3g, mkntfs, fls and python3. The image is not kept in the repository.
set -e
cd "$(dirname "$0")/../.."
bin=build/linux
if [ "$1" = "--build" ]; then bin=$2; shift 2; fi
cli=$bin/cli/solvane-cli
timer=$bin/bench/dispatch/dispatch_scan_time
dir=${BENCH_DIR:-/tmp/solvane-bench}
img=$dir/ntfs-200k.img
files=${BENCH_FILES:-210000}
mkdir -p "$dir"
if [ ! -f "$img" ]; then
  truncate -s 1G "$img.tmp"
  mkntfs -F -Q -q "$img.tmp"
  mnt=$(mktemp -d)
  ntfs-3g -o big_writes "$img.tmp" "$mnt"
  python3 - "$mnt" "$files" <<'PY'
import os, sys
mnt, n = sys.argv[1], int(sys.argv[2])
per = 1000
for i in range(n):
    d = os.path.join(mnt, "d%03d" % (i // per))
    if i % per == 0:
        os.mkdir(d)
    with open(os.path.join(d, "f%06d.txt" % i), "wb") as f:
        f.write(b"x" * (i % 700))
for i in range(0, n, 5):
    os.unlink(os.path.join(mnt, "d%03d" % (i // per), "f%06d.txt" % i))
PY
  umount "$mnt"
  rmdir "$mnt"
  mv "$img.tmp" "$img"
fi
now() { date +%s.%N; }
basic=$("$timer" "$img")
t0=$(now); cat "$img" > /dev/null; t1=$(now)
"$cli" scan --json "$img" > "$dir/ours.jsonl"; t2=$(now)
fls -r -d -p "$img" > "$dir/fls.txt"; t3=$(now)
ours=$(grep -c '"deleted":true,"first_unit":0,"folder":false' "$dir/ours.jsonl" || true)
theirs=$(grep -c '^[-r]/r \*' "$dir/fls.txt" || true)
python3 - "$t0" "$t1" "$t2" "$t3" "$ours" "$theirs" $basic <<'PY'
import sys
t0, t1, t2, t3 = map(float, sys.argv[1:5])
ours, theirs = sys.argv[5], sys.argv[6]
basic, records, deleted = float(sys.argv[7]), sys.argv[8], sys.argv[9]
read, scan, fls = t1 - t0, t2 - t1, t3 - t2
print(f"read image:            {read:8.2f} s")
print(f"basic scan:            {basic:8.2f} s  ({records} records, {deleted} deleted files)")
print(f"solvane-cli scan:      {scan:8.2f} s  ({ours} deleted files printed)")
print(f"fls -r -d -p:          {fls:8.2f} s  ({theirs} deleted files, $OrphanFiles included)")
print(f"fls / basic scan:      {fls / basic:8.1f} x")
print(f"fls / solvane-cli:     {fls / scan:8.1f} x")
print(f"solvane-cli / basic:   {scan / basic:8.1f} x  (the reader's cache serves the ratings' random reads)")
PY
