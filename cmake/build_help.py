#!/usr/bin/env python3
"""Builds Solvane.chm from resources/help with chmcmd (Debian fp-utils).

   build_help.py CHMCMD SOURCE_DIR WORK_DIR OUTPUT.chm

HTML Help reads the project, the contents and the titles in the help file's code page (0x804:
GBK), so those are converted from the UTF-8 sources; the pages say charset=utf-8 themselves."""
import os
import shutil
import subprocess
import sys


def main():
    chmcmd, src, work, out = sys.argv[1:5]
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    for name in os.listdir(src):
        path = os.path.join(src, name)
        if name.endswith((".hhp", ".hhc", ".hhk")):
            with open(path, encoding="utf-8") as f:
                text = f.read()
            with open(os.path.join(work, name), "w", encoding="gbk", newline="\r\n") as f:
                f.write(text)
        else:
            shutil.copy(path, work)
    result = subprocess.run([chmcmd, "Solvane.hhp"], cwd=work, capture_output=True, text=True,
                            encoding="utf-8", errors="replace")
    built = os.path.join(work, "Solvane.chm")
    if result.returncode != 0 or not os.path.exists(built):
        sys.stderr.write(result.stdout + result.stderr)
        sys.exit("chmcmd could not build Solvane.chm")
    shutil.move(built, out)


if __name__ == "__main__":
    main()
