"""Quickstart: a moving-average crossover strategy on three years of hourly bars.

Builds the bars from a seeded random walk, computes a fast and a slow simple
moving average with the indicator library, goes long when the fast one
crosses above the slow one and short when it crosses below, runs the
backtest, prints the report and writes the strategy as Pine Script.

    python examples/quickstart.py [folder for the Pine file]
"""

import datetime as dt
import math
import pathlib
import random
import sys

import mivra_core as mc
from mivra_content import _lib

HOURS = 3 * 365 * 24
FAST, SLOW = 24, 120


def random_walk_bars(count, seed=7):
    """Hourly bars whose closes follow a random walk in log price."""
    rng = random.Random(seed)
    hour = dt.timedelta(hours=1)
    open_time = dt.datetime(2022, 1, 1, tzinfo=dt.timezone.utc)
    price = 30_000.0
    bars = []
    for _ in range(count):
        close = price * math.exp(rng.gauss(0.0, 0.006))
        high = max(price, close) * (1.0 + abs(rng.gauss(0.0, 0.002)))
        low = min(price, close) * (1.0 - abs(rng.gauss(0.0, 0.002)))
        bars.append(mc.OhlcvBar(open_time, open_time + hour, price, high, low, close,
                                rng.uniform(5.0, 50.0)))
        open_time += hour
        price = close
    return bars


def crossing_signals(fast, slow):
    """Long where the fast average crosses above the slow one, short where it
    crosses below, nothing elsewhere (a NaN average compares false)."""
    signals = [None] * len(fast)
    for i in range(1, len(fast)):
        if fast[i] > slow[i] and not fast[i - 1] > slow[i - 1]:
            signals[i] = mc.Signal.Long()
        elif fast[i] < slow[i] and not fast[i - 1] < slow[i - 1]:
            signals[i] = mc.Signal.Short()
    return signals


def main():
    out_dir = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else pathlib.Path(__file__).parent

    ohlcv = mc.Ohlcv.from_bars(random_walk_bars(HOURS))
    ohlcv.timeframe = mc.Timeframe.Hours(1)
    ctx = mc.Ctx(ohlcv, mc.Sym.BTC_USD())
    closes = ohlcv.close

    # Each collect walks the cursor it is given to the last bar, so every
    # average gets a cursor of its own over the same shared bars.
    fast = _lib.Incr_fn_sma_82fb46(ctx.copy()).collect(closes, FAST)
    slow = _lib.Incr_fn_sma_82fb46(ctx.copy()).collect(closes, SLOW)

    backtest = mc.Backtest(ctx, initial_capital=10_000.0)
    backtest.signal_list(crossing_signals(fast, slow))

    print(f"SMA({FAST}) / SMA({SLOW}) crossover on {len(ohlcv)} hourly bars of BTC/USD")
    sys.stdout.flush()  # the report goes straight to the process's standard output
    backtest.display()

    pine = out_dir / "quickstart_strategy.pine"
    pine.write_text(backtest.to_pine())
    print(f"Pine Script strategy written to {pine}")


if __name__ == "__main__":
    main()
