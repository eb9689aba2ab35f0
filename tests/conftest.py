import math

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


class PerBar(list):
    """An indicator input taking element i on bar i (a series); any other
    argument of `evaluate` is the same on every bar."""


def evaluate(cls, *args, ctx):
    """Results of an indicator class over all bars of `ctx()` (a fresh Ctx
    each call): once by `next` after each cursor move, once by `collect`.
    The two must agree exactly, NaN with NaN."""
    c = ctx()
    ind = cls(c)
    stepped = []
    while c.next() is not None:
        stepped.append(ind.next(*(a[c.bar_index] if isinstance(a, PerBar) else a for a in args)))
    collected = cls(ctx()).collect(*args)
    assert same_values(stepped, collected), (stepped, collected)
    return stepped


def same_values(got, want, rel=0.0):
    """Equal result lists: the same kinds (float, int, bool, None), NaN
    matching NaN, floats within the relative tolerance `rel`."""
    if len(got) != len(want):
        return False
    for g, w in zip(got, want):
        if type(g) is not type(w):
            return False
        if isinstance(w, float) and (g != w) and not (g != g and w != w) and not math.isclose(g, w, rel_tol=rel):
            return False
        if not isinstance(w, float) and g != w:
            return False
    return True
