#!/usr/bin/env python3
"""What comes back whole, and what comes back that is nothing: Solvane against PhotoRec.

  bench/carve/precision-bench.py [--cli PATH] [--old-cli PATH] [--dir DIR] [--size MB]

Two images, both tools on each, every restored file hashed:
  fragments  tests/fixtures/carve/fragments-fat16.img: 12 deleted JPEGs in two and three pieces
             (gaps of 1 to 1000 clusters; see its manifest): byte-exact restored JPEGs;
  junk       a whole disk of SIZE MB of random bytes (no partition table) with 4 real files
             (JPEG, PDF, TIFF, HTML) at sector boundaries: files restored, byte-exact ones, and
             false positives (every other file restored), for Solvane's thorough scan as it
             reports (every chance), with --min-chance good, and for PhotoRec (whole disk).
  damaged    a whole disk of 512 MB of random bytes holding every sample of the second detector
             list (tests/fixtures/detectors/more and checked) four times: whole, cut to its first
             half, with 4096 bytes of its middle (64 for files under 8 KB) overwritten by random
             bytes, and cut to its first 512 bytes (or half): files restored, byte-exact ones (the whole
             copies) and the others, for Solvane's thorough scan of the second list's types (every
             chance and --min-chance good) and for PhotoRec (whole disk, every type).
With --old-cli, the thorough scan's time on the junk image and the physical scan's on the
fragments image are given for both binaries (best of 3, page-cached), and the old binary's
figures on the damaged image.
"""
import argparse
import hashlib
import lzma
import os
import random
import shutil
import subprocess
import tempfile
import time

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
FIXTURES = os.path.join(ROOT, "tests", "fixtures")
REAL = ["detectors/plasma-large.jpg", "detectors/letter.pdf", "detectors/strips.tif", "detectors/letter.html"]
SECOND = ["png", "gif", "webp", "wav", "mp4", "mov", "3gp", "m4a", "heic", "docx", "xlsx", "pptx", "odt", "ods",
          "odp", "7z", "rar", "sqlite", "flac"]


def damaged_image(path, mb, rnd):
    """The damaged image; returns the hashes of the whole samples."""
    samples = []
    for sub in ("more", "checked"):
        folder = os.path.join(FIXTURES, "detectors", sub)
        for name in sorted(os.listdir(folder)):
            if not name.endswith((".tsv",)):
                samples.append(open(os.path.join(folder, name), "rb").read())
    copies = []
    for data in samples:
        half = data[:len(data) // 2]
        hole = bytearray(data)
        n = 4096 if len(data) >= 8192 else 64
        hole[len(data) // 3:len(data) // 3 + n] = rnd.randbytes(n)
        copies += [data, half, bytes(hole), data[:min(512, len(data) // 2)]]
    with open(path, "wb") as f:
        for _ in range(mb):
            f.write(rnd.randbytes(1 << 20))
        step = (mb << 20) // (len(copies) + 1) // 512 * 512
        for i, data in enumerate(copies):
            f.seek(step * (i + 1))
            f.write(data)
    return set(sha(d) for d in samples)


def sha(data):
    return hashlib.sha256(data).hexdigest()


def hashes_below(folder):
    out = []
    for base, _, files in os.walk(folder):
        for name in files:
            if name in ("report.xml", "solvane-report.json") or name.endswith(".log"):
                continue
            with open(os.path.join(base, name), "rb") as f:
                out.append(sha(f.read()))
    return out


def timed(cmd):
    t = time.monotonic()
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.monotonic() - t


def solvane(cli, image, out, extra):
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    subprocess.run([cli, "undelete", image, "--all", "--to", out, "--overwrite", "all", "--force"] + extra,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return hashes_below(out)


def photorec(image, out, whole_disk):
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    what = "partition_none,fileopt,everything,enable,wholespace,search" if whole_disk else \
        "1,fileopt,everything,enable,freespace,search"
    subprocess.run(["photorec", "/log", "/d", os.path.join(out, "f"), "/cmd", image, what], cwd=out,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return hashes_below(out)


def score(found, wanted):
    exact = sum(1 for h in found if h in wanted)
    return len(found), exact, len(found) - exact


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--cli", default=os.path.join(ROOT, "build", "linux", "cli", "solvane-cli"))
    ap.add_argument("--old-cli")
    ap.add_argument("--dir", default=tempfile.gettempdir())
    ap.add_argument("--size", type=int, default=2048)
    a = ap.parse_args()
    work = tempfile.mkdtemp(prefix="precision-bench-", dir=a.dir)
    try:
        frag = os.path.join(work, "fragments.img")
        with lzma.open(os.path.join(FIXTURES, "carve", "fragments-fat16.img.xz")) as f, open(frag, "wb") as g:
            shutil.copyfileobj(f, g)
        wanted = set()
        for line in open(os.path.join(FIXTURES, "carve", "fragments-fat16.manifest")):
            if not line.startswith("#"):
                wanted.add(line.split("\t")[4])
        ours = score(solvane(a.cli, frag, os.path.join(work, "s"), ["--physical"]), wanted)
        basic = score(solvane(a.cli, frag, os.path.join(work, "b"), []), wanted)
        pr = score(photorec(frag, os.path.join(work, "p"), False), wanted)
        print("fragments-fat16.img: %d JPEGs in pieces" % len(wanted))
        print("  %-32s %8s %8s %8s" % ("", "restored", "exact", "other"))
        print("  %-32s %8d %8d %8d" % (("solvane physical scan",) + ours))
        print("  %-32s %8d %8d %8d" % (("solvane basic scan (deleted)",) + basic))
        print("  %-32s %8d %8d %8d" % (("photorec (free space)",) + pr))

        junk = os.path.join(work, "junk.img")
        rnd = random.Random(2026)
        placed = []
        with open(junk, "wb") as f:
            left = a.size << 20
            while left:
                n = min(left, 64 << 20)
                f.write(rnd.randbytes(n))
                left -= n
            for i, rel in enumerate(REAL):
                data = open(os.path.join(FIXTURES, rel), "rb").read()
                at = ((a.size << 20) // (len(REAL) + 1) * (i + 1)) // 512 * 512
                f.seek(at)
                f.write(data)
                placed.append(sha(data))
        wanted = set(placed)
        print("junk.img: %d MB of random bytes, %d real files" % (a.size, len(REAL)))
        print("  %-32s %8s %8s %8s" % ("", "restored", "exact", "false"))
        for label, extra in (("solvane thorough scan", ["--physical"]),
                             ("solvane --min-chance good", ["--physical", "--min-chance", "good"])):
            print("  %-32s %8d %8d %8d" % ((label,) + score(solvane(a.cli, junk, os.path.join(work, "j"), extra), wanted)))
        print("  %-32s %8d %8d %8d" % (("photorec (whole disk)",) + score(photorec(junk, os.path.join(work, "q"), True),
                                                                         wanted)))
        dmg = os.path.join(work, "damaged.img")
        wanted = damaged_image(dmg, 512, rnd)
        types = ["--physical", "--types", ",".join(SECOND)]
        print("damaged.img: 512 MB of random bytes, %d samples of the second list, each whole, cut, holed and "
              "cut to 512 bytes" % len(wanted))
        print("  %-32s %8s %8s %8s" % ("", "restored", "exact", "other"))
        for cli, name in ((a.old_cli, "old"), (a.cli, "solvane")):
            if not cli:
                continue
            for label, extra in (("%s, every chance" % name, []), ("%s, --min-chance good" % name, ["--min-chance", "good"])):
                print("  %-32s %8d %8d %8d" % ((label,) + score(solvane(cli, dmg, os.path.join(work, "d"), types + extra),
                                                                 wanted)))
        print("  %-32s %8d %8d %8d" % (("photorec (whole disk)",) + score(photorec(dmg, os.path.join(work, "r"), True),
                                                                         wanted)))
        if a.old_cli:
            subprocess.run(["cat", junk], stdout=subprocess.DEVNULL)
            print("seconds (best of 3)            %10s %10s" % ("before", "after"))
            for label, image, args in (("thorough scan, junk.img", junk, ["--json"]),
                                       ("physical scan, fragments", frag, ["--physical", "--json"])):
                t = [min(timed([cli, "scan", image] + args) for _ in range(3)) for cli in (a.old_cli, a.cli)]
                print("  %-28s %10.2f %10.2f" % (label, t[0], t[1]))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
