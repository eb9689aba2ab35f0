"""Builders shared by the backtest test files."""
import datetime as dt

from mivra_core import Ctx, Ohlcv, OhlcvBar, Sym, SymKind, Timeframe

T0 = dt.datetime(2024, 1, 1, tzinfo=dt.timezone.utc)


def make_ohlcv(prices, timeframe=None):
    """Daily bars from (open, close) pairs."""
    bars = [
        OhlcvBar(open_time=T0 + dt.timedelta(days=i), open=o, high=max(o, c), low=min(o, c), close=c)
        for i, (o, c) in enumerate(prices)
    ]
    ohlcv = Ohlcv.from_bars(bars)
    ohlcv.timeframe = timeframe or Timeframe.Days(1)
    return ohlcv


def make_sym(min_tick=0.01, min_qty=0.001, kind=None):
    sym = Sym()
    sym.min_tick = min_tick
    sym.min_qty = min_qty
    sym.kind = kind or SymKind.Crypto()
    return sym


def make_ctx(prices, timeframe=None, **sym):
    return Ctx(make_ohlcv(prices, timeframe), make_sym(**sym))
