#!/bin/sh
# Benchmark of the content search, in one run on one volume: makes (once, cached under
# $BENCH_DIR) a FAT32 image with 4 KB clusters holding 1.1 GB of text files, all deleted, a
# 16-byte text written into a few of them, then, after reading the image and the files once so
# that all runs start from the page cache, times in ROUNDS (default 5) paired, alternating rounds
#   grep -c -F and grep -c -i -F for the text over the same files as restored (the generator's
#   copies: the bytes a restore writes; grep runs on one core),
#   the content search of every deleted file for the text (RunSearch), with and without
#   --match-case: in the UTF-8 form alone, in all forms (ANSI and UTF-8 are the same bytes for
#   this text, so two patterns: it and its UTF-16LE form), on the threads the search takes on this
#   machine and on one (every file tested on the walk's thread, as before the threads), all forms
#   with the SSE2 filter, and the matcher before the vectorised filter (Boyer-Moore alone, UTF-8),
#   solvane-cli search IMAGE --text TEXT [--match-case] as a user runs it (its basic scan of the
#   volume included), and the same with a name no file has (the scan and the walk alone),
# and prints min and median of each beside grep's, with the time the data reader takes alone;
# then the same on a second volume of 20,000 small files (1 to 16 KB, 170 MB, in 20 folders),
# grep -r against the search on its threads and on one.
#   bench/search/search-bench.sh [--build BUILD-DIR]   (needs search_time and solvane-cli of the linux preset)
# Needs mkfs.fat, mtools and python3. The image is not kept in the repository.
set -e
cd "$(dirname "$0")/../.."
bin=build/linux
if [ "$1" = "--build" ]; then bin=$2; shift 2; fi
timer=$bin/bench/search/search_time
cli=$bin/cli/solvane-cli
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
small=$dir/search-small.img
smallfiles=$dir/small-files
if [ ! -f "$small" ]; then
  rm -rf "$smallfiles"
  mkdir -p "$smallfiles"
  # 20 folders of 1,000 files of 1 to 16 KB; the needle in every 97th.
  python3 - "$smallfiles" "$needle" <<'PY'
import os, random, sys
out, needle = sys.argv[1], sys.argv[2].encode()
rng = random.Random(5)
words = [b"invoice", b"March", b"quarterly", b"summary", b"budget", b"meeting", b"draft", b"letter", b"garden", b"notes"]
for d in range(20):
    os.makedirs(os.path.join(out, "d%02d" % d))
    for i in range(1000):
        size = rng.randint(1000, 16000)
        data = bytearray(b" ".join(rng.choice(words) for _ in range(size // 6 + 1))[:size])
        if (d * 1000 + i) % 97 == 3:
            at = rng.randrange(size - len(needle))
            data[at:at + len(needle)] = needle
        with open(os.path.join(out, "d%02d" % d, "f%04d.txt" % i), "wb") as f:
            f.write(data)
PY
  truncate -s 400M "$small.tmp"
  mkfs.fat -F 32 -s 8 "$small.tmp" >/dev/null
  for d in "$smallfiles"/*; do mcopy -s -i "$small.tmp" "$d" ::/; done
  for d in "$smallfiles"/*; do mdel -i "$small.tmp" "::/$(basename "$d")/*"; done
  mv "$small.tmp" "$small"
fi
cat "$img" "$small" > /dev/null
cat "$files"/* > /dev/null
find "$smallfiles" -type f -exec cat {} + > /dev/null
# Paired, alternating runs: each round times grep and each form of our search once.
LC_ALL=C python3 - "$timer" "$img" "$needle" "$files" "${ROUNDS:-5}" "$cli" "$small" "$smallfiles" <<'PY'
import glob, os, re, statistics, subprocess, sys, time
timer, img, needle, files, rounds, cli = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4], int(sys.argv[5]), sys.argv[6]
small, smallfiles = sys.argv[7], sys.argv[8]
paths = sorted(glob.glob(files + "/*"))
def grep(flags):
    t = time.perf_counter()
    out = subprocess.run(["grep", "-c", *flags, needle, *paths], capture_output=True, text=True).stdout
    took = time.perf_counter() - t
    return took, sum(1 for line in out.splitlines() if not line.endswith(":0"))
threads = None
def grep_r(flags):
    t = time.perf_counter()
    out = subprocess.run(["grep", "-r", "-c", *flags, needle, smallfiles], capture_output=True, text=True).stdout
    took = time.perf_counter() - t
    return took, sum(1 for line in out.splitlines() if not line.endswith(":0"))
def ours(args, volume=img):
    global threads
    f = subprocess.run([timer, volume, needle, "1", *args], capture_output=True, text=True, check=True).stdout.split()
    if "--threads" not in args and "--boyer-moore" not in args:
        threads = int(f[6])
    return float(f[4]), int(f[5]), int(f[2]), float(f[3])
def user(args):
    t = time.perf_counter()
    out = subprocess.run([cli, "search", img, *args], capture_output=True, text=True).stdout
    took = time.perf_counter() - t
    m = re.search(r"(\d+) file\(s\) found", out)
    return took, int(m.group(1)) if m else -1
configs = [
    ("grep -c -F", lambda: grep(["-F"])),
    ("search --match-case, UTF-8 only", lambda: ours(["--match-case", "--encoding", "utf-8"])),
    ("search --match-case, all forms", lambda: ours(["--match-case"])),
    ("search --match-case, all forms, 1 thread", lambda: ours(["--match-case", "--threads", "1"])),
    ("search --match-case, Boyer-Moore", lambda: ours(["--match-case", "--boyer-moore"])),
    ("solvane-cli search --match-case", lambda: user(["--text", needle, "--match-case"])),
    ("grep -c -i -F", lambda: grep(["-i", "-F"])),
    ("search any case, UTF-8 only", lambda: ours(["--encoding", "utf-8"])),
    ("search any case, all forms", lambda: ours([])),
    ("search any case, all forms, 1 thread", lambda: ours(["--threads", "1"])),
    ("search any case, all forms, SSE2", lambda: ours(["--sse2"])),
    ("search any case, Boyer-Moore", lambda: ours(["--boyer-moore"])),
    ("solvane-cli search", lambda: user(["--text", needle])),
    ("solvane-cli search, scan and walk alone", lambda: user(["--name", "no-such-name"])),
    ("small files: grep -r -c -F", lambda: grep_r(["-F"])),
    ("small files: search --match-case", lambda: ours(["--match-case"], small)),
    ("small files: search --match-case, 1 thread", lambda: ours(["--match-case", "--threads", "1"], small)),
    ("small files: grep -r -c -i -F", lambda: grep_r(["-i", "-F"])),
    ("small files: search any case", lambda: ours([], small)),
    ("small files: search any case, 1 thread", lambda: ours(["--threads", "1"], small)),
]
times = {name: [] for name, _ in configs}
found = {}
nbytes = sbytes = reads = None
for _ in range(rounds):
    for name, run in configs:
        r = run()
        times[name].append(r[0])
        found[name] = r[1]
        if len(r) > 2 and name.startswith("small"):
            sbytes = r[2]
        elif len(r) > 2:
            nbytes = r[2]
            reads = min(reads, r[3]) if reads else r[3]
mb = nbytes / 1e6
t = time.perf_counter(); subprocess.run(["cat", img], stdout=subprocess.DEVNULL); cat = time.perf_counter() - t
print("%d rounds; deleted files' data %.0f MB; reading the image (cat) %.3f s; reading the files (data reader) %.3f s"
      % (rounds, mb, cat, reads))
print("content tests on %d threads besides the walk's; %d cores" % (threads, os.cpu_count()))
print("%-42s %8s %8s %9s %7s %10s" % ("", "min s", "median s", "MB/s", "found", "vs grep"))
peer = None
for name, _ in configs:
    v = times[name]
    if "grep" in name:
        peer = v
    ratio = "%.2f/%.2fx" % (min(v) / min(peer), statistics.median(v) / statistics.median(peer))
    volume = (sbytes if name.startswith("small") else nbytes) / 1e6
    print("%-42s %8.3f %8.3f %9.0f %7d %10s" % (name, min(v), statistics.median(v), volume / min(v), found[name],
                                                "" if "grep" in name else ratio))
PY
