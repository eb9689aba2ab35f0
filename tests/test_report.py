"""The text report of Backtest.display(): its two tables, the equity chart, and
how it adapts to the terminal it is printed on."""

import fcntl
import os
import pathlib
import pty
import re
import struct
import sys
import termios

import pytest

import mivra_core as mc
from conftest import bar, ohlcv

BASE = 100.0


def make_backtest(prices, signals=None, *, capital=1000.0, currency="USD", min_tick=0.01,
                  **options):
    """A backtest over one flat bar per price, with the signals keyed by bar."""
    bars = ohlcv([bar(i, open=p, high=p, low=p, close=p) for i, p in enumerate(prices)],
                 mc.Timeframe.Hours(1))
    sym = mc.Sym()
    sym.kind = mc.SymKind.Crypto()
    sym.min_tick = min_tick
    sym.min_qty = 1.0
    sym.currency = currency
    bt = mc.Backtest(mc.Ctx(bars, sym), initial_capital=capital, **options)
    if signals is not None:
        bt.signal_dict(signals)
    return bt


def trades(pnls, *, open_trades=0, **kw):
    """Closed trades of one unit each, opened at BASE and closed at BASE + pnl,
    then `open_trades` more units bought and left open."""
    prices, signals = [], {}
    for pnl in pnls:
        k = len(prices)
        prices += [BASE, BASE, BASE + pnl]
        signals[k], signals[k + 1] = mc.Signal.Size(1.0), mc.Signal.Size(-1.0)
    for _ in range(open_trades):
        k = len(prices)
        prices += [BASE, BASE]
        signals[k] = mc.Signal.Size(1.0)
    return make_backtest(prices, signals, **kw)


# Backtests that the child processes below rebuild by name.
SCENARIOS = {
    "fresh": lambda: make_backtest([BASE] * 3),
    "three_trades": lambda: trades([10.0, -5.0, 15.0]),
    "even": lambda: trades([1.0, -1.0]),
    "tiny_loss": lambda: trades([0.999, -1.0], min_tick=0.001),
    "losing": lambda: trades([-2.0, 1.0, -1.0]),
    "no_loss": lambda: trades([300.0]),
    "half_with_open": lambda: trades([1.0, 1.0, 1.0, -1.0], open_trades=2),
}


def report_of(bt, capfd):
    capfd.readouterr()
    bt.display()
    return capfd.readouterr().out


def blocks(report):
    """The metrics table, the summary table and the chart of one report."""
    lines = report.split("\n")
    second = next(i for i, line in enumerate(lines) if line.startswith("┌"))
    third = next(i for i, line in enumerate(lines) if line.startswith("└")) + 1
    return lines[:second], lines[second:third], lines[third:]


def metric_cells(table_lines):
    """Label -> value text of the metrics table, two-line cells joined by a line break."""
    cells, label, value = {}, [], []
    for line in table_lines[3:]:
        if line.startswith(("|-", "+-")):
            cells[" ".join(label)] = "\n".join(value)
            label, value = [], []
            continue
        if not line:
            break
        _, left, right, _ = line.split("|")
        label += [left.strip()] if left.strip() else []
        value += [right.strip()] if right.strip() else []
    return cells


FRESH_METRICS = """\
+--------------------------+----------+
| Metric                   | Value    |
+=====================================+
| Net Profit               | 0.00 USD |
|                          | 0.00%    |
|--------------------------+----------|
| Gross Profit             | 0.00 USD |
|                          | 0.00%    |
|--------------------------+----------|
| Gross Loss               | 0.00 USD |
|                          | 0.00%    |
|--------------------------+----------|
| Sharpe Ratio             | NaN      |
|--------------------------+----------|
| Sortino Ratio            | NaN      |
|--------------------------+----------|
| Profit Factor            | NaN      |
|--------------------------+----------|
| Open P/L                 | 0.00 USD |
|--------------------------+----------|
| Total Closed Trades      | 0        |
|--------------------------+----------|
| Number Winning Trades    | 0        |
|--------------------------+----------|
| Number Losing Trades     | 0        |
|--------------------------+----------|
| % Profitable             | NaN%     |
|--------------------------+----------|
| Avg Trade                | NaN USD  |
|--------------------------+----------|
| Avg Winning Trade        | NaN USD  |
|--------------------------+----------|
| Avg Losing Trade         | NaN USD  |
|--------------------------+----------|
| Ratio Avg Win / Avg Loss | NaN      |
|--------------------------+----------|
| Expectancy               | NaN      |
+--------------------------+----------+
"""

FRESH_SUMMARY = """\
┌────────────────┬─────────────────────┬──────────────┬───────────────┬───────────┐
│ Net Profit     ┆ Total Closed Trades ┆ % Profitable ┆ Profit Factor ┆ Avg Trade │
├╌╌╌╌╌╌╌╌╌╌╌╌╌╌╌╌┼╌╌╌╌╌╌╌╌╌╌╌╌╌╌╌╌╌╌╌╌╌┼╌╌╌╌╌╌╌╌╌╌╌╌╌╌┼╌╌╌╌╌╌╌╌╌╌╌╌╌╌╌┼╌╌╌╌╌╌╌╌╌╌╌┤
│ 0.00 USD 0.00% ┆ 0                   ┆ NaN%         ┆ NaN           ┆ NaN USD   │
└────────────────┴─────────────────────┴──────────────┴───────────────┴───────────┘
"""


THREE_TRADES_METRICS = """\
+--------------------------+-----------+
| Metric                   | Value     |
+======================================+
| Net Profit               | 20.00 USD |
|                          | 2.00%     |
|--------------------------+-----------|
| Gross Profit             | 25.00 USD |
|                          | 2.50%     |
|--------------------------+-----------|
| Gross Loss               | 5.00 USD  |
|                          | 0.50%     |
|--------------------------+-----------|
| Sharpe Ratio             | 3587.344  |
|--------------------------+-----------|
| Sortino Ratio            | NaN       |
|--------------------------+-----------|
| Profit Factor            | 5.000     |
|--------------------------+-----------|
| Open P/L                 | 0.00 USD  |
|--------------------------+-----------|
| Total Closed Trades      | 3         |
|--------------------------+-----------|
| Number Winning Trades    | 2         |
|--------------------------+-----------|
| Number Losing Trades     | 1         |
|--------------------------+-----------|
| % Profitable             | 66.67%    |
|--------------------------+-----------|
| Avg Trade                | 6.67 USD  |
|--------------------------+-----------|
| Avg Winning Trade        | 12.50 USD |
|--------------------------+-----------|
| Avg Losing Trade         | 5.00 USD  |
|--------------------------+-----------|
| Ratio Avg Win / Avg Loss | 2.50      |
|--------------------------+-----------|
| Expectancy               | 1.00      |
+--------------------------+-----------+
"""

THREE_TRADES_SUMMARY = """\
┌─────────────────┬─────────────────────┬──────────────┬───────────────┬───────────┐
│ Net Profit      ┆ Total Closed Trades ┆ % Profitable ┆ Profit Factor ┆ Avg Trade │
├╌╌╌╌╌╌╌╌╌╌╌╌╌╌╌╌╌┼╌╌╌╌╌╌╌╌╌╌╌╌╌╌╌╌╌╌╌╌╌┼╌╌╌╌╌╌╌╌╌╌╌╌╌╌┼╌╌╌╌╌╌╌╌╌╌╌╌╌╌╌┼╌╌╌╌╌╌╌╌╌╌╌┤
│ 20.00 USD 2.00% ┆ 3                   ┆ 66.67%       ┆ 5.000         ┆ 6.67 USD  │
└─────────────────┴─────────────────────┴──────────────┴───────────────┴───────────┘
"""


def test_fresh_backtest_tables(capfd):
    report = report_of(SCENARIOS["fresh"](), capfd)
    assert report.startswith(FRESH_METRICS + FRESH_SUMMARY)


def test_three_trade_run_tables_and_nothing_changed(capfd):
    bt = SCENARIOS["three_trades"]()
    assert bt.pnl_list == [10.0, -5.0, 15.0]
    before = (bt.equity_list, bt.net_equity_list, bt.ctx.bar_index, len(bt.trades))
    report = report_of(bt, capfd)
    assert report.startswith(THREE_TRADES_METRICS + THREE_TRADES_SUMMARY)
    assert (bt.equity_list, bt.net_equity_list, bt.ctx.bar_index, len(bt.trades)) == before
    assert report_of(bt, capfd) == report


def test_without_currency_every_amount_says_so(capfd):
    metrics, summary, _ = blocks(report_of(make_backtest([BASE] * 3, currency=None), capfd))
    cells = metric_cells(metrics)
    assert cells["Net Profit"] == "0.00 ?\n0.00%"
    assert cells["Open P/L"] == "0.00 ?"
    assert cells["Avg Losing Trade"] == "NaN ?"
    assert summary[3].startswith("│ 0.00 ? 0.00% ┆")
    assert summary[3].endswith("┆ NaN ?     │")


@pytest.mark.parametrize("make, label, text", [
    # Rounded from the exact binary value, halves to even: 0.125 down, 0.375 up.
    (lambda: trades([0.125], min_tick=0.125), "Net Profit", "0.12 USD\n0.01%"),
    (lambda: trades([0.375], min_tick=0.125), "Avg Trade", "0.38 USD"),
    (lambda: trades([0.999, -1.0], min_tick=0.001), "Net Profit", "-0.00 USD\n-0.00%"),
    (lambda: trades([5.0], capital=0.0), "Net Profit", "5.00 USD\ninf%"),
    (lambda: trades([5.0], capital=0.0), "Gross Loss", "0.00 USD\nNaN%"),
    (lambda: trades([-5.0], capital=0.0), "Net Profit", "-5.00 USD\n-inf%"),
    (lambda: trades([300.0]), "Profit Factor", "NaN"),
    (lambda: trades([1.0, 1.0, 1.0, -1.0], open_trades=2), "% Profitable", "50.00%"),
    (lambda: trades([1.0, 1.0, -1.0]), "Ratio Avg Win / Avg Loss", "1.00"),
    (lambda: make_backtest([BASE] * 3), "Avg Winning Trade", "NaN USD"),
], ids=["half-down", "half-up", "minus-zero", "inf", "nan-pct", "minus-inf", "no-loss",
        "open-trades-count", "ratio", "nan-amount"])
def test_number_forms(make, label, text, capfd):
    metrics, _, _ = blocks(report_of(make(), capfd))
    assert metric_cells(metrics)[label] == text


def test_display_takes_no_arguments():
    assert mc.Backtest.display.__text_signature__ == "($self)"
    with pytest.raises(TypeError):
        SCENARIOS["fresh"]().display(60)


def test_report_bypasses_python_level_redirection(capfd):
    import contextlib
    import io

    sink = io.StringIO()
    with contextlib.redirect_stdout(sink):
        SCENARIOS["fresh"]().display()
    assert sink.getvalue() == ""
    assert capfd.readouterr().out.startswith(FRESH_METRICS)


# ---------------------------------------------------------------- the chart

WIDTH, HEIGHT = 120, 60
# Braille bit of each dot: left column top to bottom, then the right column.
DOT_BITS = [(0, 0, 0x01), (0, 1, 0x02), (0, 2, 0x04), (1, 0, 0x08), (1, 1, 0x10), (1, 2, 0x20),
            (0, 3, 0x40), (1, 3, 0x80)]
FRAME = ({(x, y) for x in range(0, WIDTH, 3) for y in (0, HEIGHT - 1)}
         | {(x, y) for y in range(0, HEIGHT, 3) for x in (0, WIDTH - 1)})
MIDDLE = 30  # the middle row, (HEIGHT - 1) / 2 = 29.5 rounded away from zero


def chart_of(bt, capfd):
    """(set of dots, top label, bottom label, x-axis line) of the report's chart."""
    _, _, chart = blocks(report_of(bt, capfd))
    rows, axis, tail = chart[:15], chart[15], chart[16:]
    assert tail == ["", ""]  # the x axis line, an empty line, then nothing
    canvas = [row.split(" ")[0] for row in rows]
    assert all(len(line) == WIDTH // 2 for line in canvas)
    assert all(0x2800 <= ord(ch) <= 0x28FF for line in canvas for ch in line)
    assert all(" " not in row for row in rows[1:-1])  # labels on the first and last rows only
    dots = {(2 * col + dx, 4 * row + dy)
            for row, line in enumerate(canvas) for col, ch in enumerate(line)
            for dx, dy, bit in DOT_BITS if (ord(ch) - 0x2800) & bit}
    return dots, rows[0].split(" ")[1], rows[-1].split(" ")[1], axis


def level(y, xs=range(WIDTH)):
    return {(x, y) for x in xs}


def test_chart_frame_labels_and_axis(capfd):
    dots, top, bottom, axis = chart_of(SCENARIOS["three_trades"](), capfd)
    assert (top, bottom) == ("1020.0", "1000.0")
    assert axis == "1.0".ljust(WIDTH // 2 - len("9.0")) + "9.0"
    assert FRAME <= dots
    # The first point at the bottom left, the last at the top right.
    assert {(0, HEIGHT - 1), (WIDTH - 1, 0)} <= dots
    # No value is 0, so no dotted zero line.
    assert not {(x, MIDDLE) for x in range(3, WIDTH - 1, 3)} <= dots


def test_chart_dotted_zero_line_inside_the_range(capfd):
    # Net equity 5, 5, then -5 after a loss of 10: the range -5..5 holds 0.
    dots, top, bottom, _ = chart_of(trades([-10.0], capital=5.0), capfd)
    assert (top, bottom) == ("5.0", "-5.0")
    assert {(x, MIDDLE) for x in range(0, WIDTH, 3)} <= dots


def fill_on_close(closed_bars, bars=6):
    """A fill-on-close backtest stepped over `bars` bars whose close step runs
    only on `closed_bars`: the others keep NaN equity entries."""
    bt = make_backtest([BASE] * bars, process_orders_on_close=True)
    for i in bt:
        if i in closed_bars:
            bt.on_bar_close()
    return bt


def stepped(bars):
    bt = make_backtest([BASE] * bars)
    bt.skip(mc.CtxSkip.end())
    return bt


# The chart stays sound where a plain scaling would divide by zero or by NaN.
@pytest.mark.parametrize("make, line, labels, end", [
    (lambda: make_backtest([BASE] * 3), set(), ("NaN", "NaN"), "0.0"),
    (lambda: stepped(1), level(MIDDLE), ("1000.0", "1000.0"), "1.0"),
    (lambda: stepped(5), level(MIDDLE), ("1000.0", "1000.0"), "5.0"),
    # Bar 2 is NaN: a gap between x = 2 (column 24) and x = 4 (column 71).
    (lambda: fill_on_close({0, 1, 3, 4, 5}), level(MIDDLE, range(0, 25)) | level(MIDDLE, range(71, 120)),
     ("1000.0", "1000.0"), "6.0"),
    (lambda: fill_on_close(set()), set(), ("NaN", "NaN"), "6.0"),
], ids=["no-points", "one-point", "flat", "nan-gap", "all-nan"])
def test_chart_degenerate_data(make, line, labels, end, capfd):
    dots, top, bottom, axis = chart_of(make(), capfd)
    assert dots == FRAME | line
    assert (top, bottom) == labels
    assert axis == "1.0".ljust(WIDTH // 2 - len(end)) + end


# ------------------------------------------------- in a pseudo-terminal

TESTS = str(pathlib.Path(__file__).parent)
CHILD = """
import os, sys
sys.path.insert(0, {tests!r})
from test_report import SCENARIOS
for name in {names!r}:
    os.write(1, ("=== " + name + "\\n").encode())
    bt = SCENARIOS[name]()
    if {piped!r}:
        # Standard output is a pipe while the controlling terminal stays.
        r, w = os.pipe()
        saved = os.dup(1)
        os.dup2(w, 1)
        os.close(w)
        bt.display()
        os.dup2(saved, 1)
        data = b""
        while chunk := os.read(r, 65536):
            data += chunk
        os.write(1, data)
    else:
        bt.display()
"""
ANSI = re.compile(r"\x1b\[[0-9;]*m")


def in_terminal(names, *, columns=150, env=None, piped=False):
    """Reports printed by a child process whose standard streams and controlling
    terminal are a pseudo-terminal `columns` wide, by scenario name."""
    child_env = {k: v for k, v in os.environ.items() if k != "NO_COLOR"}
    child_env.update(env or {})
    code = CHILD.format(tests=TESTS, names=list(names), piped=piped)
    pid, fd = pty.fork()
    if pid == 0:
        try:
            fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", 40, columns, 0, 0))
            os.execve(sys.executable, [sys.executable, "-c", code], child_env)
        finally:
            os._exit(127)
    out = b""
    while True:
        try:
            chunk = os.read(fd, 65536)
        except OSError:  # EIO once the child has closed the terminal
            break
        if not chunk:
            break
        out += chunk
    os.close(fd)
    _, status = os.waitpid(pid, 0)
    text = out.decode().replace("\r\n", "\n")
    assert os.waitstatus_to_exitcode(status) == 0, text
    parts = text.split("=== ")[1:]
    return {part.split("\n", 1)[0]: part.split("\n", 1)[1] for part in parts}


@pytest.mark.parametrize("columns", [150, 60])
def test_tables_fill_the_terminal_width(columns):
    report = in_terminal(["three_trades"], columns=columns)["three_trades"]
    metrics, summary, chart = blocks(ANSI.sub("", report))
    assert {len(line) for line in metrics + summary if line} == {columns}
    assert metric_cells(metrics) == metric_cells(THREE_TRADES_METRICS.split("\n"))
    # The summary's content is 86 columns wide: at 60 its cells wrap, and
    # every word is still there.
    words = " ".join(" ".join(line.strip("│├└┌").replace("┆", " ").split()) for line in summary)
    assert ("Total Closed Trades" in words) == (columns == 150)
    for text in ["Net Profit", "Total Closed Trades", "% Profitable", "Profit Factor", "Avg Trade",
                 "20.00 USD 2.00%", "66.67%", "5.000", "6.67 USD"]:
        assert all(word in words.split() for word in text.split())
    # The chart does not follow the terminal.
    assert chart[0].endswith(" 1020.0") and len(chart[0]) == WIDTH // 2 + len(" 1020.0")


# Colours of the five summary values: net profit against 0, the win fraction
# against 0.5, the profit factor against 1.0; the rest white.
G, R, W = "32", "31", "37"
COLOURS = {
    "fresh": [W, W, W, W, W],
    "three_trades": [G, W, G, G, W],
    "even": [W, W, W, W, W],           # zero profit, exactly 0.5, exactly 1.0
    "tiny_loss": [R, W, W, R, W],      # -0.001 prints -0.00 but is red; factor 0.999
    "losing": [R, W, R, R, W],
    "no_loss": [G, W, G, W, W],        # no loss: factor NaN
    "half_with_open": [G, W, W, G, W],  # 3 wins of 4 closed and 2 open trades
}


def summary_values_line(report):
    _, summary, _ = blocks(report)
    return summary[3]


def test_summary_colours_on_and_around_thresholds():
    reports = in_terminal(COLOURS)
    for name, colours in COLOURS.items():
        line = summary_values_line(reports[name])
        assert re.findall(r"\x1b\[1m\x1b\[(\d+)m[^\x1b]+\x1b\[0m", line) == colours, name
        _, summary, _ = blocks(reports[name])
        assert summary[1].count("\x1b[1m") == 5 and "\x1b[3" not in summary[1]
    metrics, _, chart = blocks(reports["three_trades"])
    assert "\x1b" not in "".join(metrics + chart)


def test_no_color_keeps_bold_only():
    report = in_terminal(["three_trades"], env={"NO_COLOR": "1"})["three_trades"]
    line = summary_values_line(report)
    assert line.count("\x1b[1m") == 5
    assert not re.search(r"\x1b\[3\dm", report)


def test_piped_stdout_under_a_terminal_is_plain(capfd):
    piped = in_terminal(["three_trades"], piped=True)["three_trades"]
    assert piped == report_of(SCENARIOS["three_trades"](), capfd)
    assert "\x1b" not in piped
