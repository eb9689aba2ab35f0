"""Builders shared by the test files: import them with `from conftest import ...`."""

import datetime as dt

from mivra_core import Backtest, Ctx, Ohlcv, OhlcvBar, Sym, Timeframe

UTC = dt.timezone.utc
T0 = dt.datetime(2024, 1, 1, tzinfo=UTC)


def daily_bars(n, start=T0):
    """n daily bars from `start`; bar i opens, closes and trades at 100 + i."""
    return [OhlcvBar(open_time=start + dt.timedelta(days=i), open=100.0 + i, high=100.0 + i, low=100.0 + i,
                     close=100.0 + i, volume=1.0) for i in range(n)]


def fine_sym():
    """A crypto instrument with fine steps (tick 0.01, quantity 1e-8), so that
    small sizes survive the rounding of orders."""
    return Sym.from_dict({**Sym.BTC_USD().to_dict(), "min_tick": 0.01, "min_qty": 1e-8})


def backtest_over(bars, **kwargs):
    """A backtest on a fresh cursor over `bars` (daily timeframe, fine_sym());
    returns it with the shared bar list."""
    ohlcv = Ohlcv.from_bars(bars)
    ohlcv.timeframe = Timeframe.Days(1)
    return Backtest(Ctx(ohlcv, fine_sym()), **kwargs), ohlcv
