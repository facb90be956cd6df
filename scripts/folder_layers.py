#!/usr/bin/env python3
"""Checks that the source folders keep the layers of src/README.md.

The Layers table of src/README.md lists every area bottom to top with its folder. The tree
keeps that order when:
  - every area the build declares (quoril_area in a .cmake file under src/) has a row, with
    the same folder, and every row names a declared area;
  - the rows of each top-level folder of src/ stand together, so a folder is one band;
  - an area links (DEPS) only areas on rows above its own, and the table's links column says
    what it links;
  - every #include of a file under src/ names a file of the same area, or of an area on a row
    above that the including area links (directly or through what it links).
Prints each place that breaks a rule and exits 1, else a one-line summary and exits 0.

Usage: folder_layers.py [SOURCE_ROOT]   (default: the checkout this script lies in)
"""

import os
import re
import sys
from dataclasses import dataclass, field

SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc", ".inc")
AREA_CALL = re.compile(r"quoril_area\(\s*(\w+)\s+([\w/]+)([^)]*)\)", re.S)
KEYWORDS = {"UNITY", "TEST_UNITY", "WINDOW_TESTS", "SUBDIRS", "TEST_SUBDIRS", "DEPS", "LIBS",
            "TEST_LIBS", "TEST_PROPERTIES"}
INCLUDE = re.compile(r'^[ \t]*#[ \t]*include[ \t]*"([^"]+)"', re.M)
# The application row sums up its links instead of listing them.
LINKS_SUMMARY = re.compile(r"^every area", re.I)


@dataclass
class Row:
    area: str
    folder: str
    links: list = field(default_factory=list)
    links_text: str = ""
    line: int = 0


def read_table(readme):
    """The Layers table: its rows in order, and any complaint about its form."""
    rows, problems = [], []
    in_layers = False
    with open(readme, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            if line.startswith("## "):
                in_layers = line.strip() == "## Layers"
                continue
            if not in_layers or not line.startswith("|"):
                continue
            cells = [c.strip() for c in line.strip().strip("|").split("|")]
            if len(cells) < 4 or cells[0] in ("area", "") or set(cells[0]) <= set("-: "):
                continue
            folder = cells[1].strip("`").rstrip("/")
            links_text = cells[3]
            links = [] if links_text.startswith("(") else [
                w.strip() for w in links_text.split(",") if w.strip()]
            rows.append(Row(cells[0], folder, links, links_text, number))
    if not rows:
        problems.append(f"{readme}: no Layers table found")
    return rows, problems


def read_areas(src):
    """Every declared area: name -> (folder, DEPS list, the .cmake file declaring it)."""
    areas = {}
    for folder, _, names in os.walk(src):
        for name in names:
            if not name.endswith(".cmake"):
                continue
            path = os.path.join(folder, name)
            with open(path, encoding="utf-8") as f:
                text = re.sub(r"#[^\n]*", "", f.read())
            for m in AREA_CALL.finditer(text):
                words = m.group(3).split()
                deps, taking = [], False
                for w in words:
                    if w in KEYWORDS:
                        taking = w == "DEPS"
                    elif taking and not w.startswith("$"):
                        deps.append(w)
                areas[m.group(1)] = (m.group(2), deps, os.path.relpath(path, os.path.dirname(src)))
    return areas


def area_of(rel_path, folder_to_area):
    """The area owning a file: the deepest declared folder holding it, or None."""
    folder = os.path.dirname(rel_path)
    while folder:
        if folder in folder_to_area:
            return folder_to_area[folder]
        folder = os.path.dirname(folder)
    return None


def check(root):
    src = os.path.join(root, "src")
    rows, problems = read_table(os.path.join(src, "README.md"))
    areas = read_areas(src)
    row_of = {r.area: i for i, r in enumerate(rows)}

    for r in rows:
        if r.area not in areas:
            problems.append(f"src/README.md:{r.line}: row '{r.area}' names no declared area")
        elif areas[r.area][0] != r.folder:
            problems.append(f"src/README.md:{r.line}: area '{r.area}' lies in src/{areas[r.area][0]}/, "
                            f"the table says src/{r.folder}/")
    for name, (folder, _, declared_in) in sorted(areas.items()):
        if name not in row_of:
            problems.append(f"{declared_in}: area '{name}' (src/{folder}/) has no row in src/README.md")

    # One band per top-level folder.
    seen, last = {}, None
    for i, r in enumerate(rows):
        top = r.folder.split("/")[0]
        if top != last and top in seen:
            problems.append(f"src/README.md:{r.line}: '{r.area}' in src/{top}/ stands apart from the "
                            f"rest of src/{top}/ (row {seen[top] + 1}); a folder's rows must stand together")
        seen.setdefault(top, i)
        last = top

    # Links point down, and the table says what each area links.
    for name, (folder, deps, declared_in) in sorted(areas.items()):
        if name not in row_of:
            continue
        row = rows[row_of[name]]
        for d in deps:
            if d not in row_of:
                problems.append(f"{declared_in}: '{name}' links '{d}', which has no row")
            elif row_of[d] >= row_of[name]:
                problems.append(f"{declared_in}: '{name}' links '{d}', which stands on a row above it "
                                f"in src/README.md, not below")
        if not LINKS_SUMMARY.match(row.links_text) and sorted(set(row.links)) != sorted(set(deps)):
            problems.append(f"src/README.md:{row.line}: the links of '{name}' read "
                            f"'{', '.join(row.links)}', its area links '{', '.join(deps)}'")

    closure = {}

    def linked(name):
        if name not in closure:
            closure[name] = set()
            reach = set()
            for d in areas.get(name, ("", [], ""))[1]:
                reach.add(d)
                reach |= linked(d)
            closure[name] = reach
        return closure[name]

    folder_to_area = {folder: name for name, (folder, _, _) in areas.items()}
    includes = 0
    for folder, _, names in os.walk(src):
        for file_name in sorted(names):
            if not file_name.endswith(SOURCE_SUFFIXES):
                continue
            path = os.path.join(folder, file_name)
            rel = os.path.relpath(path, src)
            owner = area_of(rel, folder_to_area)
            if owner is None or owner not in row_of:
                continue
            with open(path, encoding="utf-8", errors="replace") as f:
                text = f.read()
            for m in INCLUDE.finditer(text):
                target = m.group(1)
                if not os.path.isfile(os.path.join(src, target)):
                    continue  # beside the file, generated, or outside src/
                includes += 1
                named = area_of(target, folder_to_area)
                if named is None or named == owner:
                    continue
                line = text.count("\n", 0, m.start()) + 1
                if named not in row_of:
                    continue
                if row_of[named] > row_of[owner]:
                    problems.append(f"src/{rel}:{line}: includes {target}: '{owner}' names '{named}', "
                                    f"which stands above it")
                elif named not in linked(owner):
                    problems.append(f"src/{rel}:{line}: includes {target}: '{owner}' names '{named}' "
                                    f"without linking it")
    bands = len({r.folder.split('/')[0] for r in rows})
    return problems, f"{len(rows)} areas in {bands} folder bands, {includes} includes checked"


def main(argv):
    root = argv[1] if len(argv) > 1 else os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    problems, summary = check(root)
    for p in problems:
        print(p)
    if problems:
        print(f"folder_layers: {len(problems)} places break the layers ({summary})")
        return 1
    print(f"folder_layers: {summary}; every include and link points down")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
