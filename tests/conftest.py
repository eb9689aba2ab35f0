import datetime as dt

import mivra_core as mc


def src_ctx(n):
    """A fresh Ctx over n plain bars, for indicators that read only their src."""
    return mc.Ctx(mc.Ohlcv.from_bars([mc.OhlcvBar(open=1.0, high=2.0, low=0.5, close=1.5, volume=1.0)] * n))


def price_ctx(open=None, high=None, low=None, close=None, volume=None):
    """A fresh Ctx over bars whose columns are the given lists (missing columns 1.0)."""
    cols = [c for c in (open, high, low, close, volume) if c is not None]
    n = len(cols[0])
    pick = lambda c, i: 1.0 if c is None else c[i]
    return mc.Ctx(mc.Ohlcv.from_bars([
        mc.OhlcvBar(open=pick(open, i), high=pick(high, i), low=pick(low, i), close=pick(close, i),
                    volume=pick(volume, i)) for i in range(n)]))


# ---- dated bars and backtests ----

UTC = dt.timezone.utc
T0 = dt.datetime(2024, 1, 1, tzinfo=UTC)


def daily_bars(n, start=T0):
    """n daily bars from `start`; bar i opens, closes and trades at 100 + i."""
    return [mc.OhlcvBar(open_time=start + dt.timedelta(days=i), open=100.0 + i, high=100.0 + i, low=100.0 + i,
                     close=100.0 + i, volume=1.0) for i in range(n)]


def fine_sym():
    """A crypto instrument with fine steps (tick 0.01, quantity 1e-8), so that
    small sizes survive the rounding of orders."""
    return mc.Sym.from_dict({**mc.Sym.BTC_USD().to_dict(), "min_tick": 0.01, "min_qty": 1e-8})


def backtest_over(bars, **kwargs):
    """A backtest on a fresh cursor over `bars` (daily timeframe, fine_sym());
    returns it with the shared bar list."""
    ohlcv = mc.Ohlcv.from_bars(bars)
    ohlcv.timeframe = mc.Timeframe.Days(1)
    return mc.Backtest(mc.Ctx(ohlcv, fine_sym()), **kwargs), ohlcv
