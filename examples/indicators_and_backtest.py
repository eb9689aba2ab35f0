"""Indicators feeding a backtest, the two ways.

Turns a pandas frame as it often comes (title-case columns, the times in a
DatetimeIndex) into bars, then runs one moving-average crossover twice: with
`collect` on copies of the cursor before the backtest, and with `next` once
per bar while the backtest walks its own cursor. Both give the same equity.
Needs pandas.
"""

import math
import random

import pandas as pd

import mivra_core as mc
from mivra_content import _lib

SMA = _lib.Incr_fn_sma_82fb46  # simple moving average: (src, length=14)
BB = _lib.Incr_fn_bollinger_bands_e291c1  # Bollinger bands: (src, length=20, mult=2.0) -> (upper, lower)

rng = random.Random(1)
closes = [100.0]
for _ in range(499):
    closes.append(closes[-1] * math.exp(rng.gauss(0.0, 0.01)))
opens = [closes[0]] + closes[:-1]
raw = pd.DataFrame(
    {"Open": opens, "High": [max(o, c) * 1.002 for o, c in zip(opens, closes)],
     "Low": [min(o, c) * 0.998 for o, c in zip(opens, closes)], "Close": closes, "Volume": 10.0},
    index=pd.date_range("2024-01-01", periods=len(closes), freq="h", tz="UTC"),
)

# from_pandas reads seven lower-case columns by name and never the index.
frame = raw.rename(columns=str.lower).rename_axis("open_time").reset_index()
frame["close_time"] = frame["open_time"] + pd.Timedelta(hours=1)
ohlcv = mc.Ohlcv.from_pandas(frame, mc.Timeframe.from_str("1h"))
print(len(ohlcv), ohlcv.timeframe, ohlcv.sanity_check())  # 500 1h (True, None)
ctx = mc.Ctx(ohlcv, mc.Sym.BTC_USD())

# All bars at once: each collect walks a copy of the cursor to the last bar,
# so `ctx` itself has not moved when the backtest starts.
fast = SMA(ctx.copy()).collect(ohlcv.close, 10)
slow = SMA(ctx.copy()).collect(ohlcv.close, 30)
upper, lower = BB(ctx.copy()).collect(ohlcv.close, 20, 2.0)[-1]
print(f"last bar: close {ohlcv.close[-1]:.2f}, bands {lower:.2f} .. {upper:.2f}")

signals = [mc.Signal.Long() if f > s else mc.Signal.Short() if f < s else None for f, s in zip(fast, slow)]
at_once = mc.Backtest(ctx.copy())
at_once.signal_list(signals)

# Bar by bar: the indicators share the backtest's cursor, which iterating the
# backtest moves; each next evaluates the bar the cursor has just reached.
bar_by_bar = mc.Backtest(ctx)
fast_sma, slow_sma = SMA(ctx), SMA(ctx)
for bar_index in bar_by_bar:
    close = ctx.bar.close
    f, s = fast_sma.next(close, 10), slow_sma.next(close, 30)
    if f > s:
        bar_by_bar.signal(mc.Signal.Long())
    elif f < s:
        bar_by_bar.signal(mc.Signal.Short())
    bar_by_bar.on_bar_close()

print(f"{len(at_once.trades)} trades, net profit {at_once.net_profit:.2f}")
assert at_once.equity_list == bar_by_bar.equity_list
