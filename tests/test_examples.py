"""The shipped examples run to the end."""

import pathlib
import subprocess
import sys

import pytest

HERE = pathlib.Path(__file__).parent.parent / "examples"
QUICKSTART = HERE / "quickstart.py"
EXAMPLES = sorted(p for p in HERE.glob("*.py") if p != QUICKSTART)


@pytest.mark.parametrize("path", EXAMPLES, ids=lambda p: p.name)
def test_example_runs(path):
    proc = subprocess.run([sys.executable, str(path)], capture_output=True, text=True, timeout=120)
    assert proc.returncode == 0, proc.stderr


def test_quickstart_prints_the_report_and_writes_the_strategy(tmp_path):
    proc = subprocess.run([sys.executable, str(QUICKSTART), str(tmp_path)],
                          capture_output=True, text=True, timeout=120)
    assert proc.returncode == 0, proc.stderr
    lines = proc.stdout.splitlines()
    pine = tmp_path / "quickstart_strategy.pine"
    # Its own lines come before and after the report, which bypasses
    # Python's buffered stdout.
    assert lines[0].startswith("SMA(24) / SMA(120) crossover on 26280 hourly bars")
    assert lines[1].startswith("+---") and lines[2].startswith("| Metric ")
    assert any(line.startswith("│ Net Profit ") for line in lines)
    assert lines[-3].startswith("1.0 ") and lines[-3].endswith(" 26280.0")
    assert lines[-2] == ""
    assert lines[-1] == f"Pine Script strategy written to {pine}"
    assert "strategy(" in pine.read_text()
