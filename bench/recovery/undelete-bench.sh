#!/bin/sh
# The undelete's speed against the physical limit and against The Sleuth Kit, on generated
# images: an NTFS volume (mkntfs, ntfs-3g) and a FAT32 volume (mkfs.fat, loop mount), each with a
# deleted file of 1 GiB in one piece and a deleted folder of 20,000 small files. In one run, on
# the same warm page cache:
#   raw        cat IMAGE > /dev/null, and dd of the large file's own bytes
#   icat       icat IMAGE INODE > OUT (the large file; each small file by itself, timed on the
#              first ICAT_SAMPLE (300) of them and scaled to all)
#   undelete   solvane-cli undelete IMAGE --to OUT --path ... (its scan timed apart and
#              subtracted, so the figure is the restore alone)
# Output goes to a folder under OUT_DIR (default /dev/shm, so that the disk's write speed does
# not hide the reading). Run as root (FUSE and loop mounts). Needs ntfs-3g, dosfstools,
# sleuthkit, python3, and the linux build of solvane-cli.
#   bench/recovery/undelete-bench.sh [--cli PATH] [WORK_DIR]
set -e
here=$(cd "$(dirname "$0")/../.." && pwd)
cli=$here/build/linux/cli/solvane-cli
if [ "$1" = "--cli" ]; then cli=$(cd "$(dirname "$2")" && pwd)/$(basename "$2"); shift 2; fi
work=${1:-$here/build/bench-undelete}
outdir=${OUT_DIR:-/dev/shm}/solvane-undelete-bench-$$
mkdir -p "$work" "$outdir"
mnt="$work/mnt"
mkdir -p "$mnt"
cleanup() { mountpoint -q "$mnt" && umount "$mnt"; rm -rf "$outdir"; }
trap cleanup EXIT
big=$((1024 * 1024 * 1024))
small=20000
sample=${ICAT_SAMPLE:-300}

# The large file and the small ones, written into folder $1.
write_files() {
    yes "solvane undelete benchmark: one large contiguous file" | head -c "$big" > "$1/big.bin"
    python3 - "$1/small" "$small" <<'PY'
import os, sys
folder, n = sys.argv[1], int(sys.argv[2])
os.makedirs(folder)
for i in range(n):
    with open(os.path.join(folder, "F%05d.TXT" % i), "wb") as f:
        f.write((b"small file %05d " % i) * (64 + i % 200))   # 8.3 names: one slot each on FAT
PY
}

if [ ! -f "$work/ntfs.img" ]; then
    truncate -s 1600M "$work/ntfs.img.tmp"
    mkntfs -F -Q -q -c 4096 -s 512 "$work/ntfs.img.tmp" >/dev/null 2>&1
    ntfs-3g "$work/ntfs.img.tmp" "$mnt"
    write_files "$mnt"
    sync
    rm -rf "$mnt/small" "$mnt/big.bin"
    umount "$mnt"
    mv "$work/ntfs.img.tmp" "$work/ntfs.img"
fi
if [ ! -f "$work/fat32.img" ]; then
    # mtools: no kernel driver or FUSE needed.
    # 32 KB clusters, and enough of them (65,525) for FAT32: the undelete reads FAT files of up to 100,000 clusters, and 1 GiB of 4 KB
    # clusters would be 262,144.
    truncate -s 2400M "$work/fat32.img.tmp"
    mkfs.fat -F 32 -s 64 "$work/fat32.img.tmp" >/dev/null
    src="$work/src"
    rm -rf "$src"
    mkdir -p "$src"
    write_files "$src"
    export MTOOLS_SKIP_CHECK=1
    mcopy -i "$work/fat32.img.tmp" "$src/big.bin" ::/big.bin
    mcopy -s -i "$work/fat32.img.tmp" "$src/small" ::/
    mdeltree -i "$work/fat32.img.tmp" ::/small
    mdel -i "$work/fat32.img.tmp" ::/big.bin
    rm -rf "$src"
    mv "$work/fat32.img.tmp" "$work/fat32.img"
fi

now() { python3 -c 'import time; print("%.6f" % time.monotonic())'; }
elapsed() { python3 -c "print('%.3f' % ($2 - $1))"; }
rate() { python3 -c "print('%.0f' % ($1 / 1048576 / $2))"; }

for fs in ntfs fat32; do
    img="$work/$fs.img"
    cat "$img" > /dev/null   # warm the cache
    t0=$(now); cat "$img" > /dev/null; t1=$(now)
    raw=$(elapsed "$t0" "$t1")
    size=$(stat -c %s "$img")
    # The large file's inode and first unit, from fls/istat.
    fls -r -d -p "$img" > "$work/fls.txt"
    # On FAT the deleted names lose their first letter: "_ig.bin" in fls, "?ig.bin" in our scan.
    # The deleted folder's first cluster holds only the first 1,022 of its entries; the scan finds
    # the rest of its clusters as a folder of their own: "*.TXT" takes the small files wherever
    # they are listed.
    if [ "$fs" = ntfs ]; then bigname=big.bin; smallname=small; else bigname='?ig.bin'; smallname='*.TXT'; fi
    inode=$(awk -F'\t' 'tolower($2) ~ /ig\.bin$/ { split($1, a, " "); sub(":", "", a[3]); print a[3] }' "$work/fls.txt" | sed 's/-.*//' | head -1)
    first=$(istat "$img" "$inode" | awk '/^[0-9]/ { print $1; exit }')
    # istat gives sectors for FAT, clusters for NTFS.
    unit=$([ "$fs" = ntfs ] && echo 4096 || echo 512)
    t0=$(now); dd if="$img" of=/dev/null bs=1M skip=$((first * unit)) count="$big" iflag=skip_bytes,count_bytes 2>/dev/null; t1=$(now)
    ddtime=$(elapsed "$t0" "$t1")

    t0=$(now); icat "$img" "$inode" > "$outdir/icat-big"; t1=$(now)
    icatbig=$(elapsed "$t0" "$t1")
    rm -f "$outdir/icat-big"

    t0=$(now); "$cli" scan "$img" > /dev/null; t1=$(now)
    scan=$(elapsed "$t0" "$t1")
    rm -rf "$outdir/ours"
    t0=$(now); "$cli" undelete "$img" --to "$outdir/ours" --path "$bigname" > /dev/null; t1=$(now)
    oursbig=$(python3 -c "print('%.3f' % ($t1 - $t0 - $scan))")
    rm -rf "$outdir/ours"

    # The small files: icat one by one, ours in one command.
    awk -F'\t' 'tolower($2) ~ /^.mall\/.[0-9]+\.txt$/ { split($1, a, " "); sub(":", "", a[3]); print a[3] }' "$work/fls.txt" |
        sed 's/-.*//' > "$work/small-inodes"
    t0=$(now); "$cli" undelete "$img" --to "$outdir/ours" --path "$smallname" > /dev/null || true; t1=$(now)
    ourssmall=$(python3 -c "print('%.3f' % ($t1 - $t0 - $scan))")
    count=$(find "$outdir/ours" -type f | wc -l)
    rm -rf "$outdir/ours"
    # icat starts afresh for every file: timed on the first $sample that fls lists, scaled to
    # as many files as the undelete restored.
    mkdir -p "$outdir/icat-small"
    t0=$(now)
    head -n "$sample" "$work/small-inodes" | while read -r i; do icat "$img" "$i" > "$outdir/icat-small/$i"; done
    t1=$(now)
    timed=$(head -n "$sample" "$work/small-inodes" | wc -l)
    icatsmall=$(python3 -c "print('%.3f' % (($t1 - $t0) * $count / $timed))")
    rm -rf "$outdir/icat-small"
    # The same bytes copied by dd into the same output folder.
    t0=$(now); dd if="$img" of="$outdir/dd-big" bs=1M skip=$((first * unit)) count="$big" iflag=skip_bytes,count_bytes 2>/dev/null; t1=$(now)
    ddcopy=$(elapsed "$t0" "$t1")
    rm -f "$outdir/dd-big"

    echo "== $fs ($((size / 1048576)) MiB image, warm cache)"
    echo "  raw read, whole image:      ${raw} s   $(rate "$size" "$raw") MiB/s"
    echo "  raw read, the 1 GiB file:   ${ddtime} s   $(rate "$big" "$ddtime") MiB/s (dd to /dev/null)"
    echo "  raw copy, the 1 GiB file:   ${ddcopy} s   $(rate "$big" "$ddcopy") MiB/s (dd into the output folder)"
    echo "  icat, the 1 GiB file:       ${icatbig} s   $(rate "$big" "$icatbig") MiB/s"
    echo "  undelete, the 1 GiB file:   ${oursbig} s   $(rate "$big" "$oursbig") MiB/s   ($(python3 -c "print('%.2f' % ($ddtime / $oursbig))")x dd read, $(python3 -c "print('%.2f' % ($ddcopy / $oursbig))")x dd copy; scan ${scan} s apart)"
    echo "  icat, $count small files:   ${icatsmall} s   (one by one; $timed timed, scaled)"
    echo "  undelete, $count small files: ${ourssmall} s   ($(python3 -c "print('%.1f' % ($icatsmall / $ourssmall))")x faster than icat)"
done
