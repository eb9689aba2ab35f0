"""Compiles every source under src/ with Clang, front end only, so that the
library keeps building with a second compiler. Clang comes from PyPI's
ziglang (`python -m ziglang c++`), which needs no system install.

Usage: clang_syntax_check.py SRC_DIR. The zig driver insists on writing an
object file even for -fsyntax-only, so each file's front-end command is
taken from the driver (-###) and run directly."""

import concurrent.futures
import os
import shlex
import subprocess
import sys
import sysconfig
from pathlib import Path

DRIVER = [sys.executable, "-m", "ziglang", "c++"]


def flags(src):
    return ["-std=c++20", "-fsyntax-only", "-Wall", "-Wextra", "-ffp-contract=off", "-fno-fast-math",
            f"-I{src}", f"-I{sysconfig.get_paths()['include']}", "-DPy_LIMITED_API=0x030a0000",
            '-DMIVRA_VERSION="0"']


def check(src, path):
    shown = subprocess.run(DRIVER + flags(src) + ["-###", str(path)], capture_output=True, text=True)
    lines = [line for line in shown.stderr.splitlines() if '"-cc1"' in line]
    # The exit status says nothing here: zig fails on the object it did not get.
    if len(lines) != 1:
        return f"{path}: the driver gave no front-end command\n{shown.stderr[-2000:]}"
    # Warnings are errors for the sources only (the driver warns about its own flags).
    done = subprocess.run(shlex.split(lines[0]) + ["-Werror"], capture_output=True, text=True)
    return None if done.returncode == 0 else f"{path}:\n{done.stdout}{done.stderr}"


def main(src):
    src = Path(src).resolve()
    sources = sorted(src.rglob("*.cpp"))
    with concurrent.futures.ThreadPoolExecutor(os.cpu_count() or 1) as pool:
        faults = [f for f in pool.map(lambda p: check(src, p), sources) if f]
    for fault in faults:
        print(fault, file=sys.stderr)
    print(f"clang: {len(sources) - len(faults)} of {len(sources)} sources compile", file=sys.stderr)
    sys.exit(1 if faults else 0)


if __name__ == "__main__":
    main(sys.argv[1])
