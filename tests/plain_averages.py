"""Plain-Python averages for checking the composite indicators on longer runs.

Each takes a list of floats in which only a leading stretch may be NaN (the
warm-up of an earlier stage) and follows the textbook definition: an EMA is
seeded by the mean of its first n numbers and recurses from there; the WMA
weighs the newest of n values by n * n and the oldest by n.
"""

import math

NAN = float("nan")


def ema(xs, n):
    alpha = 2.0 / (n + 1.0)
    out, seen, total, prev = [], 0, 0.0, NAN
    for x in xs:
        if seen < n:
            if not math.isnan(x):
                seen += 1
                total += x
            prev = total / n if seen == n else NAN
        else:
            prev = (1.0 - alpha) * prev + alpha * x
        out.append(prev)
    return out


def wma(xs, n):
    out = []
    for t in range(len(xs)):
        if t + 1 < n:
            out.append(NAN)
            continue
        num = den = 0.0
        for i in range(n):
            w = float(n * (n - i))
            num += w * xs[t - i]
            den += w
        out.append(num / den)
    return out


def roc(xs, n):
    return [NAN if t < n else (100.0 * (xs[t] - xs[t - n])) / xs[t - n] for t in range(len(xs))]


def same(got, want):
    """Element by element, bit for bit, with NaN equal to NaN (tuples too)."""
    assert len(got) == len(want)
    for i, (g, w) in enumerate(zip(got, want)):
        if isinstance(w, tuple):
            assert isinstance(g, tuple) and len(g) == len(w), i
            for a, b in zip(g, w):
                assert a == b or (math.isnan(a) and math.isnan(b)), (i, got[i], want[i])
        else:
            assert g == w or (math.isnan(g) and math.isnan(w)), (i, g, w)
