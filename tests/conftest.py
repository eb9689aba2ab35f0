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
