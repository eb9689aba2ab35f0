"""Ctrl-C during a long native loop: the call stops with KeyboardInterrupt soon
after SIGINT, the cursor stands on the last bar done, and a later call goes on
from there.

One child process builds 10,240,000 bars once and runs each long call in
turn; the test sends it SIGINT a moment after the call has started.
"""

import os
import signal
import subprocess
import sys
import time

import pytest

pytestmark = pytest.mark.skipif(sys.platform == "win32", reason="needs POSIX signals")

CHILD = r"""
import sys
from mivra_core import Backtest, Ctx, Ohlcv, OhlcvBar, Signal, Sym, Timeframe
from mivra_content import _lib

bars = [OhlcvBar(open=100.0 + i % 7, high=102.0 + i % 7, low=99.0 + i % 7, close=101.0 + i % 7 + i % 3 * 0.25,
                 volume=1.0 + i % 5) for i in range(10_000)]
ohlcv = Ohlcv.from_bars(bars)
ohlcv.timeframe = Timeframe.Minutes(1)
while len(ohlcv) < 10_000_000:
    ohlcv.extend(ohlcv.copy())
N = len(ohlcv)


def interrupted(name, ctx, call):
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

# The list cut a little past both stops, and fresh runs over a copy of the
# bars left: a later call on each stopped object goes on from its cursor with
# its records as they were, ending as one uninterrupted call ends.
cut = max(collect_stop, bt_stop) + 50
head = ohlcv.head(cut)
ohlcv.clear()
ohlcv.extend(head)

rest = chop.collect(14)
whole = _lib.Incr_fn_choppiness_index_7f17e8(Ctx(head.copy(), Sym.BTC_USD())).collect(14)
print("checked", len(rest) == cut - 1 - collect_stop and ctx.bar_index == cut - 1
      and repr(rest) == repr(whole[collect_stop + 1:]), flush=True)

bt.signal_list(signals[bt_stop + 1:])
reference = Backtest(Ctx(head.copy(), Sym.BTC_USD()), process_orders_on_close=True)
reference.signal_list(signals)
print("checked", marked == bt_stop + 1 and bt_ctx.bar_index == cut - 1
      and bt.equity_list == reference.equity_list and len(bt.closed_trades) == len(reference.closed_trades),
      flush=True)
"""


def test_long_calls_stop_on_sigint_and_go_on_later():
    child = subprocess.Popen([sys.executable, "-c", CHILD], stdout=subprocess.PIPE, text=True,
                             env={**os.environ, "PYTHONPATH": os.pathsep.join(sys.path)})
    try:
        for name in ("collect", "signal_list"):
            assert child.stdout.readline().split() == ["start", name]
            time.sleep(0.1)
            sent = time.monotonic()
            child.send_signal(signal.SIGINT)
            line = child.stdout.readline().split()
            assert time.monotonic() - sent < 1.0
            # Stopped inside the list: on a bar past the first and before the last.
            assert line[:2] == ["interrupted", name]
            stopped, n = int(line[2]), int(line[3])
            assert 0 < stopped < n - 1
        assert child.stdout.readline().split() == ["checked", "True"]
        assert child.stdout.readline().split() == ["checked", "True"]
        assert child.wait(timeout=60) == 0
    finally:
        child.kill()
        child.wait()
