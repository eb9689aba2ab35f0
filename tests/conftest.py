import math
import random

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


# ---- composite indicator tests ----

def random_walk(seed, n, nan_every=0):
    """Columns of a seeded random walk: opens, highs, lows, closes, volumes. With
    nan_every > 0 every such bar gets NaN prices."""
    rng = random.Random(seed)
    o, h, lo, c, v = [], [], [], [], []
    price = 100.0
    for i in range(n):
        op = price
        price = max(1.0, price + rng.uniform(-3.0, 3.0))
        hi = max(op, price) + rng.uniform(0.0, 2.0)
        low = min(op, price) - rng.uniform(0.0, 2.0)
        vol = rng.uniform(10.0, 1000.0)
        if nan_every and i % nan_every == nan_every - 1:
            op = hi = low = price_c = math.nan
        else:
            price_c = price
        o.append(op); h.append(hi); lo.append(low); c.append(price_c); v.append(vol)
    return {"open": o, "high": h, "low": lo, "close": c, "volume": v}


def same(a, b):
    """Equal results, NaN equal to NaN, tuples element by element."""
    if isinstance(a, (tuple, list)):
        return type(a) is type(b) and len(a) == len(b) and all(same(x, y) for x, y in zip(a, b))
    if isinstance(a, float) and isinstance(b, float) and math.isnan(a) and math.isnan(b):
        return True
    return type(a) is type(b) and a == b


def near(a, b, rel=1e-9):
    """Like same, with a relative tolerance for floats (for references that sum
    in another order)."""
    if isinstance(a, (tuple, list)):
        return len(a) == len(b) and all(near(x, y, rel) for x, y in zip(a, b))
    if math.isnan(a) or math.isnan(b):
        return math.isnan(a) and math.isnan(b)
    return a == b or math.isclose(a, b, rel_tol=rel, abs_tol=rel)


def fdiv(a, b):
    """Floating-point division as the native code does it: x / 0 is an
    infinity, 0 / 0 NaN."""
    try:
        return a / b
    except ZeroDivisionError:
        if math.isnan(a) or a == 0.0:
            return math.nan
        return math.copysign(math.inf, a) * math.copysign(1.0, b)


def rolling_sum(values, n):
    """The windowed sum of a running-sum record: a NaN inside the window counts
    as 0, and the sum is NaN until n numbers have been seen."""
    out, seen = [], 0
    for i, x in enumerate(values):
        seen += not math.isnan(x)
        out.append(math.fsum(0.0 if math.isnan(v) else v for v in values[max(0, i + 1 - n):i + 1]) if seen >= n else math.nan)
    return out

