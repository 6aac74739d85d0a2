#!/usr/bin/env python3
"""Turns core/strings.tbl, the one table of string ids and texts, into
   OUT/core/string_ids.h     #define NAME id   (C++ and the resource script)
   OUT/core/string_table.inc {id, "text"},  (the engine's compiled-in table)
   OUT/core/strings.rc       the STRINGTABLE of Solvane.exe
A file is rewritten only when its contents change, so an edit rebuilds only what uses it.
Fails on a malformed line, a name or number used twice, or a number out of range."""
import os
import re
import sys

LINE = re.compile(r'^([A-Za-z_][A-Za-z0-9_]*)\s+([0-9]+)\s+("(?:[^"\\]|\\.)*")\s*$')


def parse(path):
    entries, names, ids = [], {}, {}
    with open(path, encoding="utf-8") as f:
        for n, raw in enumerate(f, 1):
            line = raw.strip()
            if not line or line.startswith("#"):
                continue
            m = LINE.match(line)
            if not m:
                sys.exit(f"{path}:{n}: expected NAME NUMBER \"text\"")
            name, num, text = m.group(1), int(m.group(2)), m.group(3)
            if not 0 < num < 65536:
                sys.exit(f"{path}:{n}: {num} is not a string id (1 to 65535)")
            if name in names:
                sys.exit(f"{path}:{n}: {name} already on line {names[name]}")
            if num in ids:
                sys.exit(f"{path}:{n}: {num} already used by {ids[num][0]} on line {ids[num][1]}")
            names[name] = n
            ids[num] = (name, n)
            entries.append((num, name, text))
    return sorted(entries)


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    try:
        with open(path, encoding="utf-8") as f:
            if f.read() == text:
                return
    except FileNotFoundError:
        pass
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def main():
    table, out = sys.argv[1], sys.argv[2]
    entries = parse(table)
    banner = "Generated from core/strings.tbl; edit that table, not this file."
    ids = [f"// {banner}", "#pragma once", ""]
    ids += [f"#define {name} {num}" for num, name, _ in entries]
    write(os.path.join(out, "core", "string_ids.h"), "\n".join(ids) + "\n")
    inc = [f"// {banner}"] + [f"{{{num}, {text}}}," for num, _, text in entries]
    write(os.path.join(out, "core", "string_table.inc"), "\n".join(inc) + "\n")
    rc = [f"// {banner}", "STRINGTABLE", "BEGIN"]
    rc += [f"    {name}, {text}" for _, name, text in entries]
    rc += ["END"]
    write(os.path.join(out, "core", "strings.rc"), "\n".join(rc) + "\n")


if __name__ == "__main__":
    main()
