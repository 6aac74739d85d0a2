#!/usr/bin/env python3
"""The engine against its peers and the machine's limit, in paired alternating runs.

    bench/speed/speed-bench.py [--build DIR] [--reps N] [ROW ...]

Rows (all but "images" by default; "images" only makes the images):
  physical       solvane-cli scan --physical of a 1.6 GB NTFS volume   against cat of the image
  restore-big    undelete of one deleted 1 GiB file                     against dd of its bytes
  restore-small  undelete of a deleted folder of 20,000 small files    against tsk_recover -d, and the
                 same files written from memory (bench/speed/small_files_floor: the kernel's part),
                 also with the restore's reads of the image and with a report entry made per file
  fat-scan       basic scan of a FAT32 volume of 120,000 files (4 GiB)  against fls -r -d -p
  ntfs-json      solvane-cli scan --json of 200,000 MFT records         against the engine alone
  search-bytes   bytes the content search reads for 1.1 GB of deleted text (FAT32) against the data
  memory         largest resident set of solvane-cli scan: a tiny FAT volume, the rows' volumes

The images are made once by the real tools (mkntfs and ntfs-3g, mkfs.fat and mtools) in
$BENCH_DIR (default: build/bench-speed in the repository, never the home folder) and are not
kept in the repository; outputs go to /dev/shm. Every run starts from the page cache (each image
is read once first). Bytes read are counted in a separate, untimed run under strace.
Needs root (FUSE), ntfs-3g, dosfstools, mtools, sleuthkit, strace, GNU time (for the resident
sets; without it they include Python's own), and the linux build.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from paired import Case, paired, ratio, report, stat  # noqa: E402

repo = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
ap = argparse.ArgumentParser()
ap.add_argument("--build", default=os.path.join(repo, "build", "linux"))
ap.add_argument("--reps", type=int, default=7)
ap.add_argument("--perf", action="store_true",
                help="restore-small: also split each case's system time by system call with perf")
ap.add_argument("rows", nargs="*")
args = ap.parse_args()
cli = os.path.join(args.build, "cli", "solvane-cli")
engine = os.path.join(args.build, "bench", "dispatch", "dispatch_scan_time")
floor = os.path.join(args.build, "bench", "speed", "small_files_floor")
work = os.environ.get("BENCH_DIR", os.path.join(repo, "build", "bench-speed"))
shm = tempfile.mkdtemp(prefix="solvane-speed-", dir="/dev/shm")
os.makedirs(work, exist_ok=True)
MiB = 1 << 20


def sh(command, **kw):
    return subprocess.run(["/bin/sh", "-c", command], check=True, **kw)


def out(command):
    return subprocess.run(["/bin/sh", "-c", command], check=True, capture_output=True, text=True).stdout


def warm(path):
    sh(f"cat '{path}' > /dev/null")


def bytes_read(command):
    """Read system calls and the bytes they returned, over the whole process tree."""
    log = os.path.join(shm, "strace.log")
    sh(f"strace -f -qq -e trace=read,pread64,preadv,preadv2 -e signal=none -o '{log}' {command}")
    calls = total = 0
    with open(log) as f:
        for line in f:
            m = re.search(r"= (\d+)$", line.rstrip())
            if m:
                calls += 1
                total += int(m.group(1))
    os.unlink(log)
    return calls, total


def tree_digest(folder):
    """MD5 over the names and bytes of the files in a folder."""
    import hashlib
    h = hashlib.md5()
    for name in sorted(os.listdir(folder)):
        h.update(name.encode() + b"\0")
        with open(os.path.join(folder, name), "rb") as f:
            h.update(f.read())
    return h.hexdigest()


def restore_reads(command, image):
    """The reads a restore makes of `image`, as small_files_floor replays them: a line "FILE OFFSET
    LENGTH" for each, FILE being the number of files created before it."""
    log = os.path.join(shm, "restore.trace")
    sh(f"strace -qq -e trace=openat,pread64,read -e signal=none -o '{log}' {command}")
    fds, created, lines = set(), 0, []
    base = os.path.basename(image)
    with open(log) as f:
        for line in f:
            m = re.match(r'openat\([^,]+, "([^"]*)", ([^,)]*).*= (\d+)$', line.rstrip())
            if m:
                if os.path.basename(m.group(1)) == base:
                    fds.add(m.group(3))
                elif "O_CREAT" in m.group(2):
                    created += 1
                continue
            m = re.match(r'pread64\((\d+), .*, (\d+), (\d+)\) = (\d+)$', line.rstrip())
            if m and m.group(1) in fds:
                lines.append(f"{created} {m.group(3)} {m.group(4)}\n")
    os.unlink(log)
    reads = os.path.join(shm, "restore.reads")
    with open(reads, "w") as f:
        f.writelines(lines)
    return reads, len(lines)


# Kernel stacks of perf samples, by the system call (or fault) they are in.
PERF_KINDS = [("openat (create)", ("do_sys_openat2",)), ("write", ("ksys_write",)),
              ("close", ("__x64_sys_close", "__fput", "task_work_run")),
              ("fstat (identity)", ("vfs_fstatat", "vfs_statx", "vfs_fstat", "sys_newfstatat", "sys_newfstat")),
              ("read of the image", ("ksys_pread64", "ksys_read")),
              ("page faults", ("asm_exc_page_fault",)),
              ("mmap, munmap, brk", ("__vm_munmap", "__x64_sys_brk", "do_mmap")),
              ("exec, exit", ("bprm_execve", "do_exit"))]


def perf_split(command, hz=5000):
    """Kernel samples of a command by kind (perf record -g at `hz`; no build-id cache, so nothing
    is written to the home folder), and its user samples."""
    data = os.path.join(shm, "perf.data")
    sh(f"perf record -N -q -F {hz} -g -o '{data}' -- /bin/sh -c \"{command}\" > /dev/null 2>&1")
    script = subprocess.run(["perf", "script", "-i", data], capture_output=True, text=True).stdout
    os.unlink(data)
    counts = {name: 0 for name, _ in PERF_KINDS}
    counts["other kernel"] = counts["user"] = 0
    for sample in script.split("\n\n"):
        frames = [f.strip() for f in sample.split("\n")[1:] if f.strip()]
        if not frames:
            continue
        if not frames[0].endswith("([kernel.kallsyms])"):
            counts["user"] += 1
            continue
        stack = " ".join(frames)
        kind = next((name for name, marks in PERF_KINDS if any(m in stack for m in marks)), None)
        if not kind:
            # The entry and exit of a system call: the C library's function above it tells which.
            caller = next((f.split(None, 1)[-1] for f in frames if not f.endswith("([kernel.kallsyms])")), "")
            for word, name in (("fstat", "fstat (identity)"), ("open", "openat (create)"), ("pread", "read of the image"),
                               ("write", "write"), ("close", "close"), ("read", "read of the image")):
                if word in caller:
                    kind = name
                    break
        counts[kind or "other kernel"] += 1
    return counts


def faults(command):
    """Minor page faults of a command (first touches of memory: each costs the kernel a page)."""
    return int(subprocess.run(["/usr/bin/time", "-f", "%R", "/bin/sh", "-c", command + " > /dev/null"], check=True,
                              capture_output=True, text=True).stderr.split()[-1])


# ---------------------------------------------------------------------------------------------
# Images

def mount_ntfs_and_fill(img, size, fill):
    tmp = img + ".tmp"
    sh(f"truncate -s {size} '{tmp}' && mkntfs -F -Q -q -c 4096 -s 512 '{tmp}' >/dev/null 2>&1")
    mnt = tempfile.mkdtemp(prefix="solvane-mnt-", dir=shm)
    sh(f"ntfs-3g -o big_writes '{tmp}' '{mnt}'")
    try:
        fill(mnt)
        sh("sync")
    finally:
        sh(f"umount '{mnt}'")
        os.rmdir(mnt)
    os.rename(tmp, img)


def restore_image():
    img = os.path.join(work, "ntfs-restore.img")
    if os.path.exists(img):
        return img

    def fill(mnt):
        line = b"solvane undelete benchmark: one large contiguous file\n"
        with open(os.path.join(mnt, "big.bin"), "wb") as f:
            block = line * (MiB // len(line) + 1)
            left = 1 << 30
            while left:
                n = min(left, len(block))
                f.write(block[:n])
                left -= n
        os.mkdir(os.path.join(mnt, "small"))
        for i in range(20000):
            with open(os.path.join(mnt, "small", "F%05d.TXT" % i), "wb") as f:
                f.write((b"small file %05d " % i) * (64 + i % 200))
        sh(f"sync; rm -rf '{mnt}/small' '{mnt}/big.bin'")
    mount_ntfs_and_fill(img, "1600M", fill)
    return img


def ntfs200k_image():
    img = os.path.join(work, "ntfs-200k.img")
    if os.path.exists(img):
        return img

    def fill(mnt):
        per, n = 1000, 210000
        for i in range(n):
            d = os.path.join(mnt, "d%03d" % (i // per))
            if i % per == 0:
                os.mkdir(d)
            with open(os.path.join(d, "f%06d.txt" % i), "wb") as f:
                f.write(b"x" * (i % 700))
        for i in range(0, n, 5):
            os.unlink(os.path.join(mnt, "d%03d" % (i // per), "f%06d.txt" % i))
    mount_ntfs_and_fill(img, "1G", fill)
    return img


def fat_scan_image():
    """4 GiB FAT32, 4 KiB clusters, 120,000 files in 240 folders; every fifth file deleted and 24
    whole folders removed (their continuation clusters are what the lost-folder search finds)."""
    img = os.path.join(work, "fat32-120k.img")
    if os.path.exists(img):
        return img
    tmp = img + ".tmp"
    sh(f"truncate -s 4G '{tmp}' && mkfs.fat -F 32 -s 8 '{tmp}' >/dev/null")
    src = tempfile.mkdtemp(prefix="solvane-src-", dir=shm)
    per, n = 500, 120000
    for i in range(n):
        d = os.path.join(src, "folder%03d" % (i // per))
        if i % per == 0:
            os.mkdir(d)
        with open(os.path.join(d, "document-%06d.txt" % i), "wb") as f:
            f.write((b"%06d " % i) * (100 + (i * 7919) % 1900))
    # mtools: no kernel driver needed. Every fifth file deleted (but in every tenth folder), and
    # every tenth folder removed whole.
    env = dict(os.environ, MTOOLS_SKIP_CHECK="1")
    subprocess.run(["mcopy", "-s", "-i", tmp] + sorted(os.path.join(src, d) for d in os.listdir(src)) + ["::/"],
                   check=True, env=env)
    shutil.rmtree(src)
    for k in range(240):
        if k % 10 == 3:
            subprocess.run(["mdeltree", "-i", tmp, "::/folder%03d" % k], check=True, env=env)
        else:
            names = ["::/folder%03d/document-%06d.txt" % (k, i) for i in range(k * per, (k + 1) * per, 5)]
            subprocess.run(["mdel", "-i", tmp] + names, check=True, env=env)
    os.rename(tmp, img)
    return img


def search_image():
    """FAT32, 4 KiB clusters, 220 deleted text files of 2 to 8 MB (1.1 GB), as bench/search makes."""
    img = os.path.join(work, "search-1g.img")
    if os.path.exists(img):
        return img
    import random
    src = tempfile.mkdtemp(prefix="solvane-src-", dir=shm)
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
            at = rng.randrange(size - len(NEEDLE))
            data[at:at + len(NEEDLE)] = NEEDLE
        with open(os.path.join(src, "doc%03d.txt" % i), "wb") as f:
            f.write(data)
    tmp = img + ".tmp"
    env = dict(os.environ, MTOOLS_SKIP_CHECK="1")
    sh(f"truncate -s 1300M '{tmp}' && mkfs.fat -F 32 -s 8 '{tmp}' >/dev/null")
    subprocess.run(["mcopy", "-i", tmp] + sorted(os.path.join(src, f) for f in os.listdir(src)) + ["::/"],
                   check=True, env=env)
    subprocess.run(["mdel", "-i", tmp, "::/*.txt"], check=True, env=env)
    shutil.rmtree(src)
    os.rename(tmp, img)
    return img


NEEDLE = b"Quokka-Zebra#731"


def tiny_fat_image():
    img = os.path.join(work, "fat-tiny.img")
    if not os.path.exists(img):
        sh(f"truncate -s 32M '{img}.tmp' && mkfs.fat -F 16 '{img}.tmp' >/dev/null && mv '{img}.tmp' '{img}'")
    return img


# ---------------------------------------------------------------------------------------------
# Rows

table = []   # (work, ours, peer, ratio min, ratio median)


def row(label, ours, peer, field=0, what="wall"):
    rm, rmed = ratio(ours, peer, field)
    table.append((label, f"{stat(ours, field)[0]:.3f} / {stat(ours, field)[1]:.3f} s",
                  f"{peer.name} {stat(peer, field)[0]:.3f} / {stat(peer, field)[1]:.3f} s",
                  f"{rm:.2f}x / {rmed:.2f}x ({what})"))


def inode_of(img, pattern):
    for line in out(f"fls -r -d -p '{img}'").splitlines():
        head, _, path = line.partition("\t")
        if re.fullmatch(pattern, path):
            return head.split()[-1].rstrip(":").split("-")[0]
    raise SystemExit(f"{pattern}: not in fls")


def physical():
    img = restore_image()
    warm(img)
    cases = paired([Case("cat IMAGE", f"cat '{img}' > /dev/null"),
                    Case("solvane-cli scan --physical", f"'{cli}' scan '{img}' --physical --json > /dev/null")],
                   args.reps)
    report("physical scan, 1.6 GB NTFS volume (its free clusters)", cases)
    row("physical scan, 1.6 GB NTFS", cases[1], cases[0])


def restore_big():
    img = restore_image()
    warm(img)
    inode = inode_of(img, r"big\.bin")
    first = int(out(f"istat '{img}' {inode} | awk '/^[0-9]/ {{ print $1; exit }}'"))
    dest = os.path.join(shm, "out")
    clean = f"rm -rf '{dest}'"
    mk = f"rm -rf '{dest}' && mkdir -p '{dest}'"
    cases = paired([
        Case("dd of the file's bytes", f"dd if='{img}' of='{dest}/big.bin' bs=1M skip={first * 4096} count={1 << 30}"
             " iflag=skip_bytes,count_bytes 2>/dev/null", mk, clean),
        Case("solvane-cli undelete big.bin", f"'{cli}' undelete '{img}' --to '{dest}' --path big.bin > /dev/null",
             clean, clean),
        Case("solvane-cli scan (its share)", f"'{cli}' scan '{img}' > /dev/null"),
    ], args.reps)
    report("restore of one 1 GiB file (NTFS, output in /dev/shm)", cases)
    row("restore one 1 GiB file", cases[1], cases[0])
    calls, total = bytes_read(f"'{cli}' undelete '{img}' --to '{dest}' --path big.bin > /dev/null")
    sh(clean)
    print(f"  undelete big.bin: {calls} reads, {total / MiB:.0f} MiB read")


def restore_small():
    img = restore_image()
    warm(img)
    inode = inode_of(img, r"small")
    dest = os.path.join(shm, "out")
    clean = f"rm -rf '{dest}'"
    reads, count = restore_reads(f"'{cli}' undelete '{img}' --to '{dest}' --path small > /dev/null", img)
    sh(clean)
    cases = paired([
        Case("tsk_recover -d", f"tsk_recover -d {inode} '{img}' '{dest}' > /dev/null", clean, clean),
        Case("solvane-cli undelete small", f"'{cli}' undelete '{img}' --to '{dest}' --path small > /dev/null",
             clean, clean),
        Case("the files alone, from memory", f"'{floor}' '{dest}'", clean, clean),
        Case(f"the same and our {count} reads", f"'{floor}' '{dest}' '{img}' '{reads}'", clean, clean),
        Case("the same and a report entry each", f"'{floor}' --entries '{dest}' '{img}' '{reads}'", clean, clean),
        Case("solvane-cli scan (its share)", f"'{cli}' scan '{img}' > /dev/null"),
    ], args.reps)
    report("restore of 20,000 small files (NTFS, output in /dev/shm)", cases)
    row("restore 20,000 small files", cases[1], cases[0])
    row("restore 20,000 small files", cases[1], cases[0], 2, "sys")
    row("the same files from memory (floor)", cases[2], cases[0], 2, "sys")
    row("the floor and our reads of the image", cases[3], cases[0], 2, "sys")
    row("the floor, our reads and a report entry each", cases[4], cases[0], 2, "sys")
    row("restore 20,000 small files, against the floor and its reads", cases[1], cases[3], 2, "sys")
    for name, command in (("solvane-cli undelete small", f"'{cli}' undelete '{img}' --to '{dest}' --path small > /dev/null"),
                          ("tsk_recover -d", f"tsk_recover -d {inode} '{img}' '{dest}' > /dev/null"),
                          ("the files alone", f"'{floor}' '{dest}'")):
        sh(clean)
        print(f"  {name}: {faults(command)} page faults")
        sh(clean)
    if args.perf:
        runs = 3
        splits = [dict() for _ in cases[:5]]
        for _ in range(runs):
            for sp, c in zip(splits, cases[:5]):
                sh(clean)
                for k, v in perf_split(c.command).items():
                    sp[k] = sp.get(k, 0) + v / runs
                sh(clean)
        splits = [{k: round(v) for k, v in sp.items()} for sp in splits]
        kinds = list(splits[0])
        print(f"  perf samples at 5 kHz (kernel by system call; the mean of {runs} runs in turn):")
        print("  " + f"{'':<20}" + "".join(f"{c.name[:22]:>24}" for c in cases[:5]))
        for k in kinds:
            print("  " + f"{k:<20}" + "".join(f"{sp[k]:>24}" for sp in splits))
        print("  " + f"{'kernel, all':<20}" + "".join(f"{sum(v for k, v in sp.items() if k != 'user'):>24}" for sp in splits))
    calls, total = bytes_read(f"'{cli}' undelete '{img}' --to '{dest}' --path small > /dev/null")
    restored = tree_digest(os.path.join(dest, "small"))
    sh(clean)
    print(f"  undelete small: {calls} reads, {total / MiB:.0f} MiB read")
    sh(f"'{floor}' '{dest}'")
    same = tree_digest(os.path.join(dest, "small")) == restored
    sh(clean)
    print(f"  the floor's files are the restored files: {'yes' if same else 'NO'}")
    if not same:
        raise SystemExit("small_files_floor does not write what the image holds")


def fat_scan():
    img = fat_scan_image()
    warm(img)
    cases = paired([
        Case("fls -r -d -p", f"fls -r -d -p '{img}' > /dev/null"),
        Case("solvane-cli scan", f"'{cli}' scan '{img}' > /dev/null"),
        Case("engine alone (BuildFileList)", f"'{engine}' '{img}' > /dev/null"),
    ], args.reps)
    report("FAT32 basic scan, 120,000 files on 4 GiB", cases)
    row("FAT32 basic scan, 120k files", cases[1], cases[0])
    for name, command in (("solvane-cli scan", f"'{cli}' scan '{img}' > /dev/null"),
                          ("fls -r -d -p", f"fls -r -d -p '{img}' > /dev/null")):
        calls, total = bytes_read(command)
        print(f"  {name}: {calls} reads, {total / MiB:.1f} MiB read")


def ntfs_json():
    img = ntfs200k_image()
    warm(img)
    cases = paired([
        Case("engine alone (BuildFileList)", f"'{engine}' '{img}' > /dev/null"),
        Case("solvane-cli scan --json", f"'{cli}' scan --json '{img}' > /dev/null"),
    ], args.reps)
    report("NTFS scan --json, 200,000 MFT records", cases)
    row("NTFS scan --json, 200k records", cases[1], cases[0])


def search_bytes():
    img = search_image()
    warm(img)
    files = int(out(f"fls -r -d '{img}' | wc -l"))
    distinct = int(out(f"'{cli}' scan --json '{img}' | python3 -c \"import json,sys; print(sum(json.loads(l)['size'] for l in sys.stdin))\""))
    calls, total = bytes_read(f"'{cli}' search '{img}' --text '{NEEDLE.decode()}' --match-case > /dev/null")
    scan_calls, scan_total = bytes_read(f"'{cli}' scan '{img}' > /dev/null")
    print(f"== content search, {files} deleted files, {distinct / MiB:.0f} MiB of data")
    print(f"  solvane-cli search: {calls} reads, {total / MiB:.0f} MiB read ({scan_total / MiB:.0f} MiB of them the scan's)")
    table.append(("search: bytes read for the files' data", f"{(total - scan_total) / MiB:.0f} MiB",
                  f"{distinct / MiB:.0f} MiB of data", f"{(total - scan_total) / distinct:.2f}x"))


def memory():
    cases = [Case("tiny FAT16 volume", f"'{cli}' scan '{tiny_fat_image()}' > /dev/null"),
             Case("FAT32, 120,000 files", f"'{cli}' scan '{fat_scan_image()}' > /dev/null"),
             Case("NTFS, 200,000 records", f"'{cli}' scan '{ntfs200k_image()}' > /dev/null")]
    paired(cases, 3)
    report("largest resident set of solvane-cli scan", cases)
    for c in cases:
        table.append((f"memory: scan of {c.name}", f"{stat(c, 3)[0] / 1024:.1f} MiB", "", ""))


def images():
    for make in (restore_image, fat_scan_image, ntfs200k_image, search_image, tiny_fat_image):
        print(make())


rows = {"images": images, "physical": physical, "restore-big": restore_big, "restore-small": restore_small,
        "fat-scan": fat_scan, "ntfs-json": ntfs_json, "search-bytes": search_bytes, "memory": memory}
try:
    for name in args.rows or [r for r in rows if r != "images"]:
        rows[name]()
    print("\n| work | ours min / median | peer min / median | ratio of minima / median of paired ratios |")
    print("|---|---|---|---|")
    for t in table:
        print("| " + " | ".join(t) + " |")
finally:
    shutil.rmtree(shm, ignore_errors=True)
