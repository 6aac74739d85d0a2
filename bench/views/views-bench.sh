#!/bin/sh
# How fast the file list shows and sorts a folder of 100,000 deleted files, under Wine: makes
# (once, under WORK_DIR) an NTFS volume with mkntfs and ntfs-3g holding the folder "many" with
# 100,000 files of varied names, extensions, sizes and dates, all deleted again, then opens it in
# the main window (views_time.exe) and times the first screen and each column's sort both ways.
# Run as root (FUSE). Needs the windows build (views_time.exe), wine, ntfs-3g, python3.
# Measured on the 15-core development machine (Wine 8.0): first screen 43 ms (26 files rated,
# the visible rows); sorts by 大小 81-87 ms, 类型 130-165 ms, 修改时期 292-303 ms (every MFT record
# read, in record order), 状况 339 ms the first time (all 100,000 files rated) and 136 ms after,
# 名称 173-225 ms. Making the keys in the list's order instead took 7.3 s for 修改时期 and 7.1 s for
# 状况 (one small random read per file).
#   bench/views/views-bench.sh [WORK_DIR]
set -e
here=$(cd "$(dirname "$0")/../.." && pwd)
exe=$here/build/windows/bench/views/views_time.exe
work=${1:-$here/build/bench-views}
files=${BENCH_FILES:-100000}
mkdir -p "$work"
mnt="$work/mnt"
mkdir -p "$mnt"
cleanup() { mountpoint -q "$mnt" && umount "$mnt"; }
trap cleanup EXIT
export SOLVANE_WINEPREFIX="$work/wineprefix"
[ -d "$SOLVANE_WINEPREFIX" ] || "$here/tools/wine-prefix.sh" init >/dev/null 2>&1

img="$work/views-bench-ntfs.img"
if [ ! -f "$img" ]; then
    truncate -s 640M "$img.tmp"
    mkntfs -F -Q -q "$img.tmp"
    ntfs-3g -o big_writes "$img.tmp" "$mnt"
    python3 - "$mnt" "$files" <<'PY'
import os, sys
mnt, n = sys.argv[1], int(sys.argv[2])
d = os.path.join(mnt, "many")
os.mkdir(d)
exts = ["txt", "doc", "jpg", "zip", "pdf", "bin", "", "mp3", "xls"]
paths = []
for i in range(n):
    # Names not in creation order, so that every sort has work to do.
    k = (i * 7919) % n
    ext = exts[i % len(exts)]
    name = "f%06d-%s" % (k, "abcdefghij"[i % 10]) + ("." + ext if ext else "")
    p = os.path.join(d, name)
    with open(p, "wb") as f:
        f.write(b"x" * ((i * 37) % 3000))
    t = 1262304000 + (k * 86413) % 400000000
    os.utime(p, (t, t))
    paths.append(p)
for p in paths:
    os.unlink(p)
PY
    umount "$mnt"
    mv "$img.tmp" "$img"
fi
"$here/tools/wine-run.sh" "$exe" "Z:$img" many 2>/dev/null
