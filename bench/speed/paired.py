"""Paired, alternating timing of commands on a busy machine.

Each repetition runs every case of a row once, in an order that rotates from one repetition to
the next, so that a slow moment of the machine falls on all of them alike. A case is a shell
command (run by /bin/sh, its output redirected by the command itself) with an optional setup and
cleanup that are not timed. For every case: wall, user and system seconds (from wait4) and the
largest resident set, as the minimum and the median over the repetitions.
"""
import os
import statistics
import subprocess
import tempfile
import time


class Case:
    def __init__(self, name, command, setup=None, cleanup=None):
        self.name, self.command, self.setup, self.cleanup = name, command, setup, cleanup
        self.samples = []   # (wall, user, sys, maxrss KiB)


# A process forked from this one starts with Python's resident set, which its largest resident
# set would then count: GNU time, small itself, reports the command's own.
GNU_TIME = "/usr/bin/time" if os.path.exists("/usr/bin/time") else None


def run_once(command):
    argv = ["/bin/sh", "-c", command]
    rss_file = None
    if GNU_TIME:
        fd, rss_file = tempfile.mkstemp(prefix="solvane-rss-")
        os.close(fd)
        argv = [GNU_TIME, "-f", "%M", "-o", rss_file] + argv
    t0 = time.monotonic()
    p = subprocess.Popen(argv)
    _, status, ru = os.wait4(p.pid, 0)
    wall = time.monotonic() - t0
    code = os.waitstatus_to_exitcode(status)
    if code not in (0, 1):
        raise SystemExit(f"command failed ({code}): {command}")
    rss = ru.ru_maxrss
    if rss_file:
        with open(rss_file) as f:
            lines = [line for line in f.read().split() if line.isdigit()]
        os.unlink(rss_file)
        if lines:
            rss = int(lines[-1])
    return wall, ru.ru_utime, ru.ru_stime, rss


def paired(cases, reps):
    for rep in range(reps):
        order = cases[rep % len(cases):] + cases[:rep % len(cases)]
        for c in order:
            if c.setup:
                subprocess.run(["/bin/sh", "-c", c.setup], check=True)
            c.samples.append(run_once(c.command))
            if c.cleanup:
                subprocess.run(["/bin/sh", "-c", c.cleanup], check=True)
    return cases


def stat(case, i):
    values = [s[i] for s in case.samples]
    return min(values), statistics.median(values)


def ratio(a, b, i):
    """Ratios of case a to case b on field i: of the minima, and the median of the per-repetition
    ratios (each repetition's pair ran side by side)."""
    mins = stat(a, i)[0] / max(stat(b, i)[0], 1e-9)
    per = [x[i] / max(y[i], 1e-9) for x, y in zip(a.samples, b.samples)]
    return mins, statistics.median(per)


def report(title, cases):
    print(f"== {title}")
    print(f"  {'case':<34} {'wall min':>9} {'median':>8} {'user min':>9} {'sys min':>8} {'sys med':>8} {'max RSS':>9}")
    for c in cases:
        w, u, s, m = (stat(c, i) for i in range(4))
        print(f"  {c.name:<34} {w[0]:9.3f} {w[1]:8.3f} {u[0]:9.3f} {s[0]:8.3f} {s[1]:8.3f} {m[0] / 1024:7.1f}Mi")
