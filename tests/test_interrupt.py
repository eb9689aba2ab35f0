"""Ctrl-C during a long native loop: the call stops with KeyboardInterrupt soon
after SIGINT, the cursor stands on the last bar done, and a later call goes on
from there.

One child process builds 10,240,000 bars once and runs each long call in
turn; the test sends it SIGINT a moment after the call has started. An
interrupted report prints nothing: its text would come before the child's
next line.
"""

import os
import signal
import subprocess
import sys
import time

import pytest

pytestmark = pytest.mark.skipif(sys.platform == "win32", reason="needs POSIX signals")

CHILD = r"""
import datetime as dt
import signal
import sys
from mivra_core import Backtest, Ctx, Ohlcv, OhlcvBar, Signal, Sym, Timeframe
from mivra_content import _lib

# Started with SIGINT ignored (a background job of a non-interactive shell),
# Python would leave it ignored and no call would ever stop.
signal.signal(signal.SIGINT, signal.default_int_handler)

start = dt.datetime(2024, 1, 1, tzinfo=dt.timezone.utc)
bars = [OhlcvBar(open_time=start + dt.timedelta(minutes=i), open=100.0 + i % 7, high=102.0 + i % 7,
                 low=99.0 + i % 7, close=101.0 + i % 7 + i % 3 * 0.25, volume=1.0 + i % 5) for i in range(10_000)]
ohlcv = Ohlcv.from_bars(bars)
ohlcv.timeframe = Timeframe.Minutes(1)
while len(ohlcv) < 10_000_000:
    ohlcv.extend(ohlcv.copy())
N = len(ohlcv)


def interrupted(name, ctx, call):
    # The cursor's bar after the stop; a call that ends by itself fails the test.
    print("start", name, flush=True)
    try:
        call()
    except KeyboardInterrupt:
        print("interrupted", name, ctx.bar_index, N, flush=True)
        return ctx.bar_index
    print("finished", name, flush=True)
    sys.exit(1)


# An indicator's collect, and a backtest driver filling on close (every bar
# takes the general step) with a reversal every 1,000 bars, each on a cursor
# of its own over the list.
ctx = Ctx(ohlcv, Sym.BTC_USD())
chop = _lib.Incr_fn_choppiness_index_7f17e8(ctx)
collect_stop = interrupted("collect", ctx, lambda: chop.collect(14))

bt_ctx = Ctx(ohlcv, Sym.BTC_USD())
bt = Backtest(bt_ctx, process_orders_on_close=True)
signals = ([Signal.Long()] * 1000 + [Signal.Short()] * 1000) * (N // 2000)
bt_stop = interrupted("signal_list", bt_ctx, lambda: bt.signal_list(signals))
marked = len(bt.equity_list)

# The report and the export of a backtest over the whole list with a
# reversal every 10 bars (about a million trades).
whole = Backtest(Ctx(ohlcv, Sym.BTC_USD()))
whole.signal_list(([Signal.Long()] * 10 + [Signal.Short()] * 10) * (N // 20))
interrupted("display", ctx, whole.display)
interrupted("to_pine", ctx, whole.to_pine)


def cut(n):
    # The shared list cut to its first n bars; a fresh cursor over a copy of them.
    head = ohlcv.head(n)
    ohlcv.clear()
    ohlcv.extend(head)
    return Ctx(head, Sym.BTC_USD())


def check_collect():
    fresh = cut(collect_stop + 50)
    rest = chop.collect(14)
    whole = _lib.Incr_fn_choppiness_index_7f17e8(fresh).collect(14)
    return len(rest) == 49 and ctx.bar_index == collect_stop + 49 and repr(rest) == repr(whole[collect_stop + 1:])


def check_signal_list():
    fresh = cut(bt_stop + 50)
    bt.signal_list(signals[bt_stop + 1:])
    reference = Backtest(fresh, process_orders_on_close=True)
    reference.signal_list(signals)
    return (marked == bt_stop + 1 and bt_ctx.bar_index == bt_stop + 49 and bt.equity_list == reference.equity_list
            and len(bt.closed_trades) == len(reference.closed_trades))


# A later call on each stopped object goes on from its cursor with its
# records as they were, ending as one uninterrupted call over the same bars
# ends. The list is cut a little past a stop first, the later stop first.
for stop, check in sorted([(collect_stop, check_collect), (bt_stop, check_signal_list)], reverse=True):
    print("checked", check(), flush=True)
"""


def test_long_calls_stop_on_sigint_and_go_on_later():
    child = subprocess.Popen([sys.executable, "-c", CHILD], stdout=subprocess.PIPE, text=True,
                             env={**os.environ, "PYTHONPATH": os.pathsep.join(sys.path)})
    try:
        for name in ("collect", "signal_list", "display", "to_pine"):
            assert child.stdout.readline().split() == ["start", name]
            time.sleep(0.1)
            sent = time.monotonic()
            child.send_signal(signal.SIGINT)
            line = child.stdout.readline().split()
            # The report works out its figures (a few passes over 10^7 equity
            # entries) before its first check: more room under a sanitizer.
            assert time.monotonic() - sent < (2.0 if name == "display" else 1.0)
            assert line[:2] == ["interrupted", name]
            if name in ("collect", "signal_list"):
                # Stopped inside the list: on a bar past the first and before the last.
                stopped, n = int(line[2]), int(line[3])
                assert 0 < stopped < n - 1
        assert child.stdout.readline().split() == ["checked", "True"]
        assert child.stdout.readline().split() == ["checked", "True"]
        assert child.wait(timeout=60) == 0
    finally:
        child.kill()
        child.wait()
