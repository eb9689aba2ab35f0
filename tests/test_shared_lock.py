"""The reader-writer lock of the shared bar lists under real contention.

Python code holds the interpreter lock around every use of a bar list, so
no Python test makes two threads meet inside the lock. This one builds a
small native program over the same header and runs readers and writers
against each other: plain, for the counts, and under ThreadSanitizer, for
the races (skipped with its reason where ThreadSanitizer cannot run).
"""

import os
import shutil
import subprocess
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parent.parent
SOURCE = ROOT / "tests" / "native" / "rwlock_stress.cpp"


def build(tmp_path, env, sanitize):
    exe = tmp_path / ("stress-tsan" if sanitize else "stress")
    cmd = ["g++", "-std=c++20", "-O1", "-g", "-pthread", f"-I{ROOT / 'src'}", str(SOURCE), "-o", str(exe)]
    if sanitize:
        cmd.insert(1, "-fsanitize=thread")
    done = subprocess.run(cmd, env=env, capture_output=True, text=True)
    return exe if done.returncode == 0 else None


# The sanitized suite preloads other sanitizer runtimes; this program
# brings its own.
ENV = {k: v for k, v in os.environ.items() if k not in ("LD_PRELOAD", "ASAN_OPTIONS", "UBSAN_OPTIONS")}
needs_compiler = pytest.mark.skipif(shutil.which("g++") is None, reason="no C++ compiler")


def run(exe):
    return subprocess.run([str(exe)], env=ENV, capture_output=True, text=True, timeout=120)


@needs_compiler
def test_readers_and_writers_keep_the_counts(tmp_path):
    exe = build(tmp_path, ENV, sanitize=False)
    assert exe is not None, "the stress program does not build"
    done = run(exe)
    assert done.returncode == 0, done.stdout + done.stderr


@needs_compiler
def test_readers_and_writers_never_overlap(tmp_path):
    exe = build(tmp_path, ENV, sanitize=True)
    if exe is None:
        pytest.skip("the compiler has no ThreadSanitizer (-fsanitize=thread does not build)")
    done = run(exe)
    if "unexpected memory mapping" in done.stderr:
        pytest.skip("ThreadSanitizer cannot start under this kernel's address layout")
    assert done.returncode == 0, done.stdout + done.stderr
    assert "WARNING: ThreadSanitizer" not in done.stderr
