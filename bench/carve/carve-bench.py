#!/usr/bin/env python3
"""The physical scan against the physical limit and the peers, on the same images, in one run.

  bench/carve/carve-bench.py [--size MB] [--dir DIR] [--cli PATH] [--runs N]

Makes (once) the images of bench/carve/make-images.sh: an NTFS volume and a whole disk, mostly
free space holding old random data, with the detector samples scattered through them and mostly
deleted. Then, for each image, page-cached, times
  cat            cat IMAGE > /dev/null (the physical limit)
  solvane        solvane-cli scan IMAGE --physical --json (the volume: its free clusters; the
                 disk: the thorough scan of every sector)
  photorec       PhotoRec /cmd (the volume: its free space; the disk: the whole disk)
  foremost       foremost -t all (the whole image; it knows no file system)
and counts, per type, the files each tool found and how many of them are byte-exact copies of a
sample. Solvane's files are restored with `solvane-cli undelete --physical` when the CLI has it,
else read straight from the image at their first unit.
"""
import argparse
import collections
import hashlib
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
SAMPLES = os.path.join(ROOT, "tests", "fixtures", "detectors")
# The types of the samples, and the names the peers give them.
TYPE_OF = {"jpg": "jpg", "jpeg": "jpg", "bmp": "bmp", "doc": "doc", "xls": "xls", "ppt": "ppt",
           "ole": "doc/xls/ppt", "pdf": "pdf", "zip": "zip", "avi": "avi", "mp3": "mp3",
           "rtf": "rtf", "html": "html", "htm": "html", "txt": "txt"}


def sample_hashes():
    out = {}
    for name in os.listdir(SAMPLES):
        if not os.path.isfile(os.path.join(SAMPLES, name)):
            continue
        with open(os.path.join(SAMPLES, name), "rb") as f:
            out[hashlib.sha256(f.read()).hexdigest()] = name
    return out


def timed(cmd, **kw):
    t = time.monotonic()
    subprocess.run(cmd, check=True, **kw)
    return time.monotonic() - t


def best_of(runs, cmd, **kw):
    return min(timed(cmd, **kw) for _ in range(runs))


def count_dir(folder, hashes):
    """Files per type below `folder`, and how many are byte-exact samples."""
    found, exact = collections.Counter(), collections.Counter()
    for base, _, files in os.walk(folder):
        for name in files:
            if name in ("report.xml", "audit.txt", "solvane-report.json") or name.endswith(".log"):
                continue
            ext = name.rsplit(".", 1)[-1].lower() if "." in name else ""
            t = TYPE_OF.get(ext, ext or "?")
            found[t] += 1
            with open(os.path.join(base, name), "rb") as f:
                if hashlib.sha256(f.read()).hexdigest() in hashes:
                    exact[t] += 1
    return found, exact


def cli_has_undelete(cli):
    r = subprocess.run([cli, "undelete", "--help"], capture_output=True, text=True)
    return r.returncode == 0 and "--physical" in r.stdout


def solvane(cli, image, is_disk, unit, work, hashes, runs):
    args = [cli, "scan", image, "--json", "--physical"]
    seconds = best_of(runs, args, stdout=subprocess.DEVNULL)
    out = subprocess.run(args, check=True, capture_output=True, text=True).stdout
    records = [json.loads(line) for line in out.splitlines()]
    files = [r for r in records if not r["folder"]]
    found, exact = collections.Counter(), collections.Counter()
    dest = os.path.join(work, "solvane-out")
    if cli_has_undelete(cli):
        shutil.rmtree(dest, ignore_errors=True)
        os.makedirs(dest)
        # The destination lies on the image's storage: --force.
        subprocess.run([cli, "undelete", image, "--physical", "--all", "--to", dest, "--overwrite", "all",
                        "--force"], check=True, stdout=subprocess.DEVNULL)
        return seconds, count_dir(dest, hashes)
    with open(image, "rb") as img:
        for r in files:
            t = TYPE_OF.get(r["name"].rsplit(".", 1)[-1], "?")
            found[t] += 1
            img.seek(r["first_unit"] * unit)
            if hashlib.sha256(img.read(r["size"])).hexdigest() in hashes:
                exact[t] += 1
    return seconds, (found, exact)


def photorec(image, is_disk, work, hashes):
    out = os.path.join(work, "photorec")
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    what = "partition_none,fileopt,everything,enable,wholespace,search" if is_disk else \
        "1,fileopt,everything,enable,freespace,search"
    seconds = timed(["photorec", "/log", "/d", os.path.join(out, "f"), "/cmd", image, what],
                    cwd=out, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return seconds, count_dir(out, hashes)


def foremost(image, work, hashes):
    if not shutil.which("foremost"):   # not installed: nothing found, no time
        return float("nan"), (collections.Counter(), collections.Counter())
    out = os.path.join(work, "foremost")
    shutil.rmtree(out, ignore_errors=True)
    seconds = timed(["foremost", "-Q", "-t", "all", "-i", image, "-o", out],
                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return seconds, count_dir(out, hashes)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--size", type=int, default=2048, help="image size in MB")
    ap.add_argument("--dir", default="/tmp/solvane-carve")
    ap.add_argument("--cli", default=os.path.join(ROOT, "build", "linux", "cli", "solvane-cli"))
    ap.add_argument("--runs", type=int, default=3, help="runs of cat and solvane (the best counts)")
    a = ap.parse_args()
    images = {"ntfs.img": (False, 4096), "disk.img": (True, 512)}
    if not all(os.path.exists(os.path.join(a.dir, i)) for i in images):
        subprocess.run([os.path.join(ROOT, "bench", "carve", "make-images.sh"), str(a.size), a.dir], check=True)
    hashes = sample_hashes()
    work = tempfile.mkdtemp(prefix="carve-bench-")
    try:
        for name, (is_disk, unit) in images.items():
            image = os.path.join(a.dir, name)
            size = os.path.getsize(image)
            subprocess.run(["cat", image], stdout=subprocess.DEVNULL, check=True)   # into the page cache
            t_cat = best_of(a.runs, ["cat", image], stdout=subprocess.DEVNULL)
            t_ours, (f_ours, e_ours) = solvane(a.cli, image, is_disk, unit, work, hashes, a.runs)
            t_pr, (f_pr, e_pr) = photorec(image, is_disk, work, hashes)
            t_fm, (f_fm, e_fm) = foremost(image, work, hashes)
            what = "thorough scan of the disk" if is_disk else "physical scan of the volume's free clusters"
            print("\n%s (%d MB), %s" % (name, size >> 20, what))
            print("  %-10s %8s %8s %9s" % ("tool", "seconds", "x cat", "MB/s"))
            for tool, t in (("cat", t_cat), ("solvane", t_ours), ("photorec", t_pr), ("foremost", t_fm)):
                print("  %-10s %8.2f %8.2f %9.0f" % (tool, t, t / t_cat, size / t / 1e6))
            types = sorted(set(f_ours) | set(f_pr) | set(f_fm))
            print("  %-12s %16s %16s %16s" % ("type", "solvane", "photorec", "foremost"))
            print("  %-12s %16s %16s %16s" % ("", "found/exact", "found/exact", "found/exact"))
            for t in types:
                print("  %-12s %16s %16s %16s" % (t, "%d/%d" % (f_ours[t], e_ours[t]),
                                                  "%d/%d" % (f_pr[t], e_pr[t]), "%d/%d" % (f_fm[t], e_fm[t])))
            print("  %-12s %16s %16s %16s" % ("all", "%d/%d" % (sum(f_ours.values()), sum(e_ours.values())),
                                              "%d/%d" % (sum(f_pr.values()), sum(e_pr.values())),
                                              "%d/%d" % (sum(f_fm.values()), sum(e_fm.values()))))
            sys.stdout.flush()
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
