"""Holds every quoted include under src/ to the layer table of src/README.md.

Usage: check_includes.py SRC_DIR. Prints each include that the table does
not allow and exits 1 if there is one; `#include <Python.h>` counts as an
include of pyext/."""

import fnmatch
import re
import sys
from pathlib import Path

INCLUDE = re.compile(r'^\s*#\s*include\s*(?:"([^"]+)"|<(Python\.h)>)', re.M)
FOLDERS = re.compile(r"`([^`]+/)`")


def rows(readme):
    """The layer table: {folder: (allowed folders, python-facing patterns)}."""
    layers = {}
    for line in readme.splitlines():
        cells = [c.strip() for c in line.strip().strip("|").split("|")]
        if not line.startswith("|") or set("".join(cells)) <= set("-"):
            continue
        if len(cells) == 3 and cells[0].startswith("`") and cells[0].endswith("/`"):
            faces = cells[2].replace("`", "").split()
            layers[cells[0].strip("`")] = (FOLDERS.findall(cells[1]), faces)
    return layers


def folder_of(path, layers):
    homes = [f for f in layers if path.startswith(f)]
    return max(homes, key=len) if homes else None


def main(src):
    src = Path(src)
    layers = rows((src / "README.md").read_text())
    if not layers:
        sys.exit(f"{src / 'README.md'}: no layer table found")
    faults = []
    for path in sorted(p for p in src.rglob("*") if p.suffix in (".h", ".cpp", ".inc")):
        name = path.relative_to(src).as_posix()
        home = folder_of(name, layers)
        if home is None:
            faults.append(f"{name}: its folder has no row in the table")
            continue
        allowed, faces = layers[home]
        facing = any(p == "all" or fnmatch.fnmatch(path.name, p) for p in faces)
        for quoted, python in INCLUDE.findall(path.read_text()):
            target = "pyext/Python.h" if python else quoted
            there = folder_of(target, layers)
            ok = there == home or any(target.startswith(a) for a in allowed) or (facing and there == "pyext/")
            if not ok:
                faults.append(f"{name}: includes {quoted or '<Python.h>'}, which {home} may not include")
    for fault in faults:
        print(fault, file=sys.stderr)
    sys.exit(1 if faults else 0)


if __name__ == "__main__":
    main(sys.argv[1])
