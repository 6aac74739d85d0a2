#!/bin/sh
# How fast the cluster viewer opens on files of 100,000 units, under Wine: a FAT32 volume with
# 512-byte clusters (mkfs.fat; a record of 100,000 clusters from cluster 3), an NTFS volume with
# 512-byte clusters (mkntfs, ntfs-3g) holding a deleted file of 100,000 clusters in one run and
# one of 20,000 clusters in 10,000 runs (written a cluster at a time, in turn with another
# file), and the sectors of a whole disk (the fixture carve-disk.img). Run as root (FUSE).
# Needs the windows build (viewer_time.exe), wine, dosfstools, ntfs-3g, python3.
# Measured on the 15-core development machine (Wine 8.0): 100,000 FAT clusters 21 ms, 100,000
# NTFS clusters 19 ms, 20,000 NTFS clusters in 10,000 runs 13 ms, 90,000 sectors 12 ms. The
# same list filled with strings (LB_ADDSTRING, redraw off) took 270 ms for 100,000 units.
#   bench/viewer/viewer-bench.sh [WORK_DIR]
set -e
here=$(cd "$(dirname "$0")/../.." && pwd)
exe=$here/build/windows/bench/viewer/viewer_time.exe
work=${1:-$here/build/bench-viewer}
mkdir -p "$work"
mnt="$work/mnt"
mkdir -p "$mnt"
cleanup() { mountpoint -q "$mnt" && umount "$mnt"; }
trap cleanup EXIT
export SOLVANE_WINEPREFIX="$work/wineprefix"
[ -d "$SOLVANE_WINEPREFIX" ] || "$here/tools/wine-prefix.sh" init >/dev/null 2>&1
run() { "$here/tools/wine-run.sh" "$exe" "$@" 2>/dev/null; }

fat="$work/viewer-bench-fat32.img"
if [ ! -f "$fat" ]; then
    truncate -s 64M "$fat"
    mkfs.fat -F 32 -s 1 -S 512 "$fat" >/dev/null
fi
ntfs="$work/viewer-bench-ntfs.img"
if [ ! -f "$ntfs" ]; then
    truncate -s 96M "$ntfs"
    mkntfs -F -q -c 512 -s 512 -T "$ntfs" >/dev/null 2>&1
    ntfs-3g "$ntfs" "$mnt"
    head -c $((512 * 100000)) /dev/urandom > "$mnt/large.bin"
    python3 - "$mnt/runs.bin" "$mnt/other.bin" <<'PY'
import os, sys
a, b = sys.argv[1], sys.argv[2]
with open(a, "ab") as fa, open(b, "ab") as fb:
    for i in range(10000):
        for f in (fa, fb):
            f.write(os.urandom(1024))
            f.flush()
            os.fsync(f.fileno())
PY
    sync
    stat -c %i "$mnt/large.bin" > "$work/large.record"
    stat -c %i "$mnt/runs.bin" > "$work/runs.record"
    rm "$mnt/large.bin" "$mnt/runs.bin"
    umount "$mnt"
fi
disk="$work/carve-disk.img"
[ -f "$disk" ] || xz -dc "$here/tests/fixtures/carve/carve-disk.img.xz" > "$disk"

echo "cluster viewer, opening (list of units with their allocation, first unit shown):"
run fat "Z:$fat" 3 $((512 * 100000))
run ntfs "Z:$ntfs" "$(cat "$work/large.record")"
run ntfs "Z:$ntfs" "$(cat "$work/runs.record")"
run raw "Z:$disk" 0 $((512 * 90000))
