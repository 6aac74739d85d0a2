#!/bin/sh
# Makes the images of the physical-scan benchmark and comparison in DIR (default /tmp/solvane-carve):
#   ntfs.img   an NTFS volume (mkntfs, ntfs-3g) whose free space holds old random data, with the
#              detector samples copied in many times, scattered, and then mostly deleted;
#   disk.img   a whole disk (sfdisk) with an NTFS and a FAT32 partition made the same way and
#              unpartitioned space holding old random data and samples;
#   bench/carve/make-images.sh [SIZE_MB] [DIR]        (as root: FUSE mounts)
# Needs: ntfs-3g, mtools, dosfstools, fdisk, sleuthkit, openssl.
set -e
size=${1:-2048}
dir=${2:-/tmp/solvane-carve}
here=$(cd "$(dirname "$0")/../.." && pwd)
samples="$here/tests/fixtures/detectors"
mkdir -p "$dir"
mnt=$(mktemp -d)
cleanup() { mountpoint -q "$mnt" && umount "$mnt"; rmdir "$mnt"; }
trap cleanup EXIT

# Old data: a stream of pseudo-random bytes (fast: AES in counter mode over zeros).
noise() {   # noise FILE MB SEED
    openssl enc -aes-128-ctr -nosalt -pass "pass:$3" -pbkdf2 -in /dev/zero 2>/dev/null |
        head -c "$(($2 * 1024 * 1024))" > "$1"
}

# The samples that every tool should find: pictures, documents, archives, media.
set -- plasma.jpg plasma-large.jpg gradient.bmp letter.doc sheet.xls slides.ppt letter.pdf \
    updated.pdf letters.zip stored-comment.zip testsrc.avi tone-id3v2.mp3 letter.rtf letter.html
list="$*"

# fill_ntfs IMAGE: mounts the volume, copies every sample into N folders with a spacer of
# random data between the folders (so the copies scatter), deletes the spacers and 3 of 4 copies.
fill_ntfs() {
    ntfs-3g "$1" "$mnt"
    copies=$2
    i=0
    while [ $i -lt "$copies" ]; do
        mkdir -p "$mnt/d$i"
        for s in $list; do cp "$samples/$s" "$mnt/d$i/$s"; done
        head -c $((1024 * 1024 * ${3:-4})) /dev/urandom > "$mnt/spacer$i"
        i=$((i + 1))
    done
    rm -f "$mnt"/spacer*
    i=0
    while [ $i -lt "$copies" ]; do
        [ $((i % 4)) -ne 0 ] && rm -rf "$mnt/d$i"
        i=$((i + 1))
    done
    umount "$mnt"
}

echo "ntfs.img: ${size} MB"
noise "$dir/ntfs.img" "$size" ntfs
mkntfs -F -q -Q -c 4096 "$dir/ntfs.img" >/dev/null
fill_ntfs "$dir/ntfs.img" 120 $((size / 160))

echo "disk.img: ${size} MB"
noise "$dir/disk.img" "$size" disk
sectors=$((size * 2048))
p1=2048
n1=$((sectors / 2))
p2=$((p1 + n1))
n2=$((sectors / 4))
printf 'label: dos\nunit: sectors\n%d,%d,07\n%d,%d,0c\n' $p1 $n1 $p2 $n2 | sfdisk -q "$dir/disk.img"
dd if="$dir/disk.img" of="$dir/p1.img" bs=512 skip=$p1 count=$n1 status=none
mkntfs -F -q -Q -c 4096 "$dir/p1.img" >/dev/null
fill_ntfs "$dir/p1.img" 60 $((size / 320))
dd if="$dir/p1.img" of="$dir/disk.img" bs=512 seek=$p1 conv=notrunc status=none
dd if="$dir/disk.img" of="$dir/p2.img" bs=512 skip=$p2 count=$n2 status=none
spc=8; [ "$size" -lt 2048 ] && spc=1   # mtools wants 65525 clusters or more for FAT32
mkfs.fat -F 32 -s $spc "$dir/p2.img" >/dev/null
i=0
while [ $i -lt 30 ]; do
    MTOOLS_SKIP_CHECK=1 mmd -i "$dir/p2.img" "::d$i"
    for s in $list; do MTOOLS_SKIP_CHECK=1 mcopy -i "$dir/p2.img" "$samples/$s" "::d$i/$s"; done
    [ $((i % 2)) -ne 0 ] && MTOOLS_SKIP_CHECK=1 mdeltree -i "$dir/p2.img" "::d$i"
    i=$((i + 1))
done
dd if="$dir/p2.img" of="$dir/disk.img" bs=512 seek=$p2 conv=notrunc status=none
rm -f "$dir/p1.img" "$dir/p2.img"
# Unpartitioned space: samples every 7 MB after the partitions.
at=$(( (p2 + n2) * 512 + 4096 ))
end=$((sectors * 512))
k=0
while [ $at -lt $((end - 1024 * 1024)) ]; do
    for s in $list; do
        dd if="$samples/$s" of="$dir/disk.img" bs=4096 seek=$((at / 4096)) conv=notrunc status=none
        at=$((at + 512 * 1024))
    done
    at=$((at + 7 * 1024 * 1024))
    k=$((k + 1))
done
echo "wrote $dir/ntfs.img and $dir/disk.img"
