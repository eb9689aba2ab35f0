"""The reader-writer lock of the shared bar lists under real contention.

Python code holds the interpreter lock around every use of a bar list, so
no Python test makes two threads meet inside the lock. This one builds a
small native program over the same header, with ThreadSanitizer when the
compiler has it, and runs readers and writers against each other.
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


@pytest.mark.skipif(shutil.which("g++") is None, reason="no C++ compiler")
def test_readers_and_writers_never_overlap(tmp_path):
    # The sanitized suite preloads other sanitizer runtimes; this program
    # brings its own.
    env = {k: v for k, v in os.environ.items() if k not in ("LD_PRELOAD", "ASAN_OPTIONS", "UBSAN_OPTIONS")}
    exe = build(tmp_path, env, sanitize=True)
    run = subprocess.run([str(exe)], env=env, capture_output=True, text=True, timeout=120) if exe else None
    if run is None or "unexpected memory mapping" in run.stderr:
        # No ThreadSanitizer, or one that cannot start under this kernel's
        # address layout: the plain program still checks the counts.
        exe = build(tmp_path, env, sanitize=False)
        assert exe is not None, "the stress program does not build"
        run = subprocess.run([str(exe)], env=env, capture_output=True, text=True, timeout=120)
    assert run.returncode == 0, run.stdout + run.stderr
    assert "WARNING: ThreadSanitizer" not in run.stderr
