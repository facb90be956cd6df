#!/usr/bin/env python3
"""Checks that no room of the application calls a room above it.

The rooms of src/app are static libraries linked in a chain, each linking only the room
below it. A static library may still name a symbol that only a higher room defines (declared
in a lower header, defined above): the program links while the higher room happens to be on
the link line, and the layers are broken all the same. This reads each room library's
undefined symbols with nm and names every one that only a room above defines.

Usage: room_symbols.py SOURCE_ROOT BUILD_DIR
Prints each such symbol and exits 1, else a one-line summary and exits 0; exits 77 (skipped)
when nm or a room's library is missing.
"""

import os
import re
import shutil
import subprocess
import sys

ROOMS = re.compile(r"set\(QUORIL_APP_ROOMS\s+([^)]*)\)")
DEFINED = set("TWBDRVGSiu")


def room_order(source_root):
    with open(os.path.join(source_root, "src", "app", "area.cmake"), encoding="utf-8") as f:
        text = re.sub(r"#[^\n]*", "", f.read())
    m = ROOMS.search(text)
    if not m:
        raise SystemExit("room_symbols: no QUORIL_APP_ROOMS in src/app/area.cmake")
    return ["app"] + ["app_" + r for r in m.group(1).split()]


def symbols(library, undefined):
    args = ["nm", "-C", "-u"] if undefined else ["nm", "-C", "-g", "--defined-only"]
    out = subprocess.run(args + [library], capture_output=True, text=True, check=True).stdout
    found = set()
    for line in out.splitlines():
        parts = line.strip().split(" ", 2)
        if undefined and len(parts) >= 2 and parts[0] in ("U", "w"):
            found.add(line.strip()[2:])
        elif not undefined and len(parts) == 3 and parts[1] in DEFINED:
            found.add(parts[2])
    return found


def check(order, build_dir):
    libraries = [os.path.join(build_dir, f"libquoril_{room}.a") for room in order]
    lowest = {}  # symbol -> the lowest room defining it
    for level, library in enumerate(libraries):
        for s in symbols(library, undefined=False):
            lowest.setdefault(s, level)
    problems = []
    for level, library in enumerate(libraries):
        for s in sorted(symbols(library, undefined=True)):
            if lowest.get(s, -1) > level:
                problems.append(f"{order[level]} calls {s}, which only {order[lowest[s]]} defines")
    return problems


def main(argv):
    if len(argv) != 3:
        print(__doc__)
        return 2
    order = room_order(argv[1])
    missing = [r for r in order if not os.path.isfile(os.path.join(argv[2], f"libquoril_{r}.a"))]
    if shutil.which("nm") is None or missing:
        print(f"room_symbols: skipped ({'no nm' if missing == [] else 'not built: ' + ', '.join(missing)})")
        return 77
    problems = check(order, argv[2])
    for p in problems:
        print(p)
    if problems:
        print(f"room_symbols: {len(problems)} calls run up the rooms' order")
        return 1
    print(f"room_symbols: {len(order)} room libraries; every call points down")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
