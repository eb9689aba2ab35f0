import math
import random

import pytest

from mivra_content._lib import Incr_fn_atr_07a6ea as Atr
from mivra_content._lib import Incr_fn_rsi_4f5c15 as Rsi
from mivra_content._lib import Incr_fn_tr_db578f as Tr

from conftest import PerBar, evaluate, price_ctx, same_values, src_ctx

nan = math.nan
inf = math.inf

# (high, low, close) per bar and the true range with handle_na on and off
RANGES = [
    ((10, 8, 9), 2.0, nan),        # first bar: high - low, or nothing
    ((12, 9, 11), 3.0, 3.0),       # high - low
    ((11, 10, 10.5), 1.0, 1.0),    # ties of high - low and low - previous close
    ((15, 13, 14), 4.5, 4.5),      # high - previous close
    ((9, 7, 8), 7.0, 7.0),         # previous close - low
    ((10, 9, nan), 2.0, 2.0),      # a NaN close matters only on the next bar
    ((12, 10, 11), 2.0, nan),      # previous close NaN: fallback
    ((nan, 10, 11), nan, nan),     # NaN high now
    ((13, 11, 12), 2.0, nan),      # previous high NaN: fallback
]


def range_ctx(rows):
    high, low, close = (list(c) for c in zip(*rows))
    return lambda: price_ctx(high=high, low=low, close=close)


@pytest.mark.parametrize("handle_na, column", [(None, 1), (True, 1), (False, 2)])
def test_tr(handle_na, column):
    ctx = range_ctx([r[0] for r in RANGES])
    assert same_values(evaluate(Tr, handle_na, ctx=ctx), [r[column] for r in RANGES])


def test_atr_seeds_with_the_mean_then_runs():
    ctx = range_ctx([r[0] for r in RANGES])
    alpha = 1.0 / 3.0
    want, avg = [nan, nan, 2.0], 2.0
    for tr in [4.5, 7.0, 2.0, 2.0]:
        avg = (1.0 - alpha) * avg + alpha * tr
        want.append(avg)
    # a NaN range breaks the recursion; the next bar takes the seed path, whose
    # sum was left at the third bar: (6 + 2 - 2) / 3
    want += [nan, 2.0]
    assert same_values(evaluate(Atr, 3, ctx=ctx), want)


@pytest.mark.parametrize("length, want", [
    (None, [nan] * 13 + [2.0] * 3),
    (14, [nan] * 13 + [2.0] * 3),
    (1, [2.0] * 16),
    (0, [nan] * 16),
    (10**12, [nan] * 16),
])
def test_atr_lengths(length, want):
    # a range of 2 on every bar
    ctx = lambda: price_ctx(high=[i + 2.0 for i in range(16)], low=[float(i) for i in range(16)],
                            close=[i + 1.0 for i in range(16)])
    assert same_values(evaluate(Atr, length, ctx=ctx), want)


def test_atr_negative_length_follows_the_average_rules():
    # no guard: the seed divides by -3 and the recursion runs with alpha -1/3
    ctx = lambda: price_ctx(high=[2.0, 2.0], low=[0.0, 0.0], close=[1.0, 1.0])
    seed = 2.0 / -3.0
    alpha = 1.0 / -3.0
    assert evaluate(Atr, -3, ctx=ctx) == [seed, (1.0 - alpha) * seed + alpha * 2.0]


UP = 100 - 100 / (1 + 2.0)
NEXT = 100 - 100 / (1 + ((2 / 3) * (2 / 3) + 1 / 3) / ((2 / 3) * (1 / 3)))


@pytest.mark.parametrize("length, values, want", [
    (3, [1, 2, 3, 2, 3], [nan, nan, nan, UP, NEXT]),
    (None, list(range(1, 17)), [nan] * 14 + [100.0] * 2),
    (3, [6, 5, 4, 3, 2], [nan] * 3 + [0.0] * 2),
    (3, [4.0] * 5, [nan] * 5),
    # a NaN after warm-up costs its own bar only: the next one takes the seed path
    (3, [1, 2, 3, 4, nan, 6, 7], [nan, nan, nan, 100.0, nan, 100.0, 100.0]),
    (1, [1, 2, 1], [nan, 100.0, 0.0]),
    # a negative length: seeds divided by -2, then alpha -1/2, no guard
    (-2, [1, 2, 1], [nan, 100.0, 60.0]),
    (0, [1, 2, 3, 4], [nan] * 4),
    (10**12, [1, 2, 3, 4], [nan] * 4),
])
def test_rsi(length, values, want):
    got = evaluate(Rsi, PerBar(values), length, ctx=lambda: src_ctx(len(values)))
    assert same_values(got, want, rel=1e-12)


def random_bars(n, seed):
    rng = random.Random(seed)
    close, high, low, c = [], [], [], 50.0
    for _ in range(n):
        o = c
        c = o + rng.uniform(-1.5, 1.5)
        high.append(max(o, c) + rng.uniform(0, 1))
        low.append(min(o, c) - rng.uniform(0, 1))
        close.append(c)
    return high, low, close


def test_atr_and_rsi_match_plain_python():
    high, low, close = random_bars(300, 11)
    n = 14
    trs = [high[0] - low[0]] + [
        max(high[i] - low[i], abs(high[i] - close[i - 1]), abs(low[i] - close[i - 1])) for i in range(1, 300)
    ]
    ctx = lambda: price_ctx(high=high, low=low, close=close)
    assert evaluate(Tr, None, ctx=ctx) == trs

    want_atr, avg = [nan] * (n - 1), sum(trs[:n]) / n
    want_atr.append(avg)
    for tr in trs[n:]:
        avg = (1.0 - 1.0 / n) * avg + (1.0 / n) * tr
        want_atr.append(avg)
    assert same_values(evaluate(Atr, n, ctx=ctx), want_atr)

    # Wilder: the first averages are the means of the first n gains and losses
    gains = [max(b - a, 0.0) for a, b in zip(close, close[1:])]
    losses = [max(a - b, 0.0) for a, b in zip(close, close[1:])]
    up, down = sum(gains[:n]) / n, sum(losses[:n]) / n
    want_rsi = [nan] * n + [100 - 100 / (1 + up / down)]
    for g, l in zip(gains[n:], losses[n:]):
        up = (1.0 - 1.0 / n) * up + (1.0 / n) * g
        down = (1.0 - 1.0 / n) * down + (1.0 / n) * l
        want_rsi.append(100 - 100 / (1 + up / down))
    assert same_values(evaluate(Rsi, PerBar(close), n, ctx=ctx), want_rsi)
