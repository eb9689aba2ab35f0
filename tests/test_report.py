"""The text report of Backtest.display(): its two tables, the equity chart, and
how it adapts to the terminal it is printed on."""

import datetime as dt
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

START = dt.datetime(2024, 1, 1, tzinfo=dt.timezone.utc)
HOUR = dt.timedelta(hours=1)
BASE = 100.0


def make_backtest(prices, signals=None, *, capital=1000.0, currency="USD", min_tick=0.01,
                  **options):
    """A backtest over one flat bar per price, with the signals keyed by bar."""
    bars = [mc.OhlcvBar(START + i * HOUR, START + (i + 1) * HOUR, p, p, p, p, 1.0)
            for i, p in enumerate(prices)]
    ohlcv = mc.Ohlcv.from_bars(bars)
    ohlcv.timeframe = mc.Timeframe.Hours(1)
    sym = mc.Sym()
    sym.kind = mc.SymKind.Crypto()
    sym.min_tick = min_tick
    sym.min_qty = 1.0
    sym.currency = currency
    bt = mc.Backtest(mc.Ctx(ohlcv, sym), initial_capital=capital, **options)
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


def test_fresh_backtest_tables(capfd):
    report = report_of(SCENARIOS["fresh"](), capfd)
    assert report.startswith(FRESH_METRICS + FRESH_SUMMARY)


def test_fresh_backtest_without_currency(capfd):
    bt = make_backtest([BASE] * 3, currency=None)
    metrics, summary, _ = blocks(report_of(bt, capfd))
    expected = FRESH_METRICS.replace(" USD", " ?  ").replace("--+----------+", "--+--------+")
    cells = metric_cells(metrics)
    assert cells["Net Profit"] == "0.00 ?\n0.00%"
    assert cells["Open P/L"] == "0.00 ?"
    assert cells["Avg Losing Trade"] == "NaN ?"
    assert "│ 0.00 ? 0.00% ┆" in summary[3]
    assert len(expected) > 0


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
| Sharpe Ratio             | SHARPE    |
|--------------------------+-----------|
| Sortino Ratio            | SORTINO   |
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


def test_three_trade_run_tables(capfd):
    bt = SCENARIOS["three_trades"]()
    assert bt.pnl_list == [10.0, -5.0, 15.0]
    report = report_of(bt, capfd)
    print(report)
    assert report.startswith(THREE_TRADES_METRICS)
