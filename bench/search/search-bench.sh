#!/bin/sh
# Benchmark of the content search, in one run on one volume: makes (once, cached under
# $BENCH_DIR) a FAT32 image with 4 KB clusters holding 1.1 GB of text files, all deleted, a
# 16-byte text written into a few of them, then times
#   reading every deleted file through the data reader (the search's policy, nothing else done),
#   the content search of every deleted file for the text (RunSearch, Boyer-Moore),
#   grep -c -F for the text over the same files as restored (the generator's copies: the bytes
#   a restore writes),
# after reading the image and the files once so that all runs start from the page cache.
#   bench/search/search-bench.sh [--build BUILD-DIR]   (needs search_time of the linux preset)
# Needs mkfs.fat, mtools and python3. The image is not kept in the repository.
set -e
cd "$(dirname "$0")/../.."
bin=build/linux
if [ "$1" = "--build" ]; then bin=$2; shift 2; fi
timer=$bin/bench/search/search_time
dir=${BENCH_DIR:-/tmp/solvane-bench}/search
img=$dir/search-1g.img
files=$dir/files
needle="Quokka-Zebra#731"
export MTOOLS_SKIP_CHECK=1
mkdir -p "$dir"
if [ ! -f "$img" ]; then
  rm -rf "$files"
  mkdir -p "$files"
  # 220 files of 2 to 8 MB of text lines (1.1 GB); the needle in every 50th, at varying places.
  python3 - "$files" "$needle" <<'PY'
import os, random, sys
out, needle = sys.argv[1], sys.argv[2].encode()
rng = random.Random(7)
words = [b"invoice", b"March", b"quarterly", b"summary", b"budget", b"meeting", b"draft", b"letter",
         b"garden", b"account", b"notes", b"figures", b"payment", b"review", b"ledger", b"quokka", b"zebra"]
lines, total = [], 0
while total < 16 << 20:
    lines.append(b" ".join(rng.choice(words) for _ in range(rng.randint(4, 12))) + b"\n")
    total += len(lines[-1])
pool = b"".join(lines)
for i in range(220):
    size = rng.randint(2 << 20, 8 << 20)
    start = rng.randrange(len(pool) - size)
    data = bytearray(pool[start:start + size])
    if i % 50 == 7:
        at = rng.randrange(size - len(needle))
        data[at:at + len(needle)] = needle
    with open(os.path.join(out, "doc%03d.txt" % i), "wb") as f:
        f.write(data)
PY
  truncate -s 1300M "$img.tmp"
  mkfs.fat -F 32 -s 8 "$img.tmp" >/dev/null
  mcopy -i "$img.tmp" "$files"/* ::/
  mdel -i "$img.tmp" '::/*.txt'
  mv "$img.tmp" "$img"
fi
now() { date +%s.%N; }
cat "$img" > /dev/null
cat "$files"/* > /dev/null
set -- $("$timer" "$img" "$needle" 3)
scan=$1 count=$2 bytes=$3 read=$4 search=$5 found=$6
best=
for round in 1 2 3; do
  t0=$(now)
  grepped=$(grep -c -F "$needle" "$files"/* | grep -vc ':0$' || true)
  t1=$(now)
  best=$(python3 -c "import sys; a=float(sys.argv[1])-float(sys.argv[2]); b=sys.argv[3]; print(a if not b else min(a, float(b)))" "$t1" "$t0" "$best")
done
t0=$(now); cat "$img" > /dev/null; t1=$(now)
python3 - "$scan" "$count" "$bytes" "$read" "$search" "$found" "$best" "$grepped" "$t0" "$t1" <<'PY'
import sys
scan, count, nbytes, read, search, found, grep, grepped, c0, c1 = sys.argv[1:]
nbytes = int(nbytes); mb = nbytes / 1e6
read, search, grep = float(read), float(search), float(grep)
cat = float(c1) - float(c0)
print("deleted files %s, %.0f MB of their data; scan %.2f s" % (count, mb, float(scan)))
print("reading the image (cat, page cache)  %6.3f s" % cat)
print("reading the files (data reader)      %6.3f s  %7.0f MB/s" % (read, mb / read))
print("content search (%s found)             %6.3f s  %7.0f MB/s  %.2fx the reading" % (found, search, mb / search, search / read))
print("grep -c -F on restored files (%s)      %6.3f s  %7.0f MB/s  search is %.2fx grep" % (grepped, grep, mb / grep, search / grep))
PY
