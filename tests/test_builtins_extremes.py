import math
import random
import re

import pytest

from mivra_content._lib import Incr_fn_highest_515684 as Highest
from mivra_content._lib import Incr_fn_highestbars_9944b7 as HighestBars
from mivra_content._lib import Incr_fn_lowest_4521ed as Lowest
from mivra_content._lib import Incr_fn_lowestbars_1251ee as LowestBars

from conftest import PerBar, evaluate, same_values, src_ctx

nan = math.nan
_ = None

NEAR_ZERO = [4, 6, 6, 2, nan, 5]
NEAR_ZERO_HIGH = ([4.0, 6.0, 6.0, 6.0, nan, 5.0], [0, 0, 0, -1, 0, 0])
NEAR_ZERO_LOW = ([4.0, 4.0, 6.0, 2.0, nan, 5.0], [0, -1, 0, 0, 0, 0])


# values, length, (highest, highestbars), (lowest, lowestbars)
@pytest.mark.parametrize("values, length, high, low", [
    # ties go to the older bar
    ([5, 7, 7, 3], 4, ([nan] * 3 + [7.0], [_, _, _, -2]), ([nan] * 3 + [3.0], [_, _, _, 0])),
    ([3, 3, 3], 3, ([nan, nan, 3.0], [_, _, -2]), ([nan, nan, 3.0], [_, _, -2])),
    # NaN inside the window is passed over; a NaN current value is the answer
    ([9, nan, 4], 3, ([nan, nan, 9.0], [_, _, -2]), ([nan, nan, 4.0], [_, _, 0])),
    ([1, 2, nan], 2, ([nan, 2.0, nan], [_, 0, 0]), ([nan, 1.0, nan], [_, -1, 0])),
    # NaN values count towards the warm-up
    ([nan, nan, 5], 3, ([nan, nan, 5.0], [_, _, 0]), ([nan, nan, 5.0], [_, _, 0])),
    ([4, 2, 6], 1, ([4.0, 2.0, 6.0], [0, 0, 0]), ([4.0, 2.0, 6.0], [0, 0, 0])),
    # 0 and below: the current value against the previous one only
    (NEAR_ZERO, 0, NEAR_ZERO_HIGH, NEAR_ZERO_LOW),
    (NEAR_ZERO, -5, NEAR_ZERO_HIGH, NEAR_ZERO_LOW),
    (NEAR_ZERO, -2**63, NEAR_ZERO_HIGH, NEAR_ZERO_LOW),
    (list(range(1, 16)), None, ([nan] * 13 + [14.0, 15.0], [_] * 13 + [0, 0]),
     ([nan] * 13 + [1.0, 2.0], [_] * 13 + [-13, -13])),
    ([1, 2, 3], 2**63 - 1, ([nan] * 3, [_] * 3), ([nan] * 3, [_] * 3)),
])
def test_extremes(values, length, high, low):
    for cls, want in [(Highest, high[0]), (HighestBars, high[1]), (Lowest, low[0]), (LowestBars, low[1])]:
        assert same_values(evaluate(cls, PerBar(values), length, ctx=lambda: src_ctx(len(values))), want), cls.__name__


# ---- the window rule against a plain rescan ----

def rescan(values, count, length, highest):
    """The window rule read off its definition: (value, offset) of the best of
    the last `length` values, None while fewer than `length` calls were made."""
    if count < length:
        return None
    beats = (lambda v, b: v >= b) if highest else (lambda v, b: v <= b)
    best = (values[-1], 0)
    if length <= 0:
        previous = values[-2] if len(values) >= 2 else nan
        if not math.isnan(previous) and beats(previous, best[0]):
            best = (previous, 1)
        if beats(values[-1], best[0]):
            best = (values[-1], 0)
        return best
    for k in range(1, min(length, len(values))):
        v = values[-1 - k]
        if not math.isnan(v) and beats(v, best[0]):
            best = (v, k)
    return best


def ties_and_nan_runs(rng, n):
    """Few distinct values (ties everywhere, -0.0 beside 0.0, infinities), NaN
    runs, and omitted values (None: the argument left out, read as NaN)."""
    out = []
    while len(out) < n:
        r = rng.random()
        if r < 0.08:
            out += [nan] * rng.randint(1, 12)
        elif r < 0.12:
            out.append(None)
        elif r < 0.15:
            out.append(rng.choice([math.inf, -math.inf, -0.0, 0.0]))
        else:
            out.append(float(rng.randint(-3, 3)))
    return out[:n]


def one_length(n):
    return lambda rng, i: n


def each_call(choices):
    return lambda rng, i: rng.choice(choices)


def in_runs(choices, run):
    picked = {}
    return lambda rng, i: picked.setdefault(i // run, rng.choice(choices))


# seed, length on call i, calls per bar
@pytest.mark.parametrize("seed, length_of, calls_per_bar", [
    (1, one_length(1), 1),
    (2, one_length(5), 1),
    (3, one_length(40), 1),
    (4, one_length(None), 2),
    (5, one_length(2**63 - 1), 1),
    (6, in_runs([1, 2, 3, 7, 20, 60], 25), 1),
    (7, in_runs([3, 50, 0, -4, None, 9], 10), 2),
    (8, each_call([1, 2, 3, 4, 8, 30, 0, -1, None, 2**62]), 1),
    (9, each_call([5, 6]), 1),
])
def test_window_rule_against_a_rescan(seed, length_of, calls_per_bar):
    rng = random.Random(seed)
    values = ties_and_nan_runs(rng, 400)
    lengths = [length_of(rng, i) for i in range(len(values) * calls_per_bar)]
    for cls, highest, bars in [(Highest, True, False), (Lowest, False, False),
                               (HighestBars, True, True), (LowestBars, False, True)]:
        length_kw = re.search(r"(_\d+_length)=", cls.next.__text_signature__).group(1)
        ctx = src_ctx(len(values))
        ind = cls(ctx)
        seen, got, want = [], [], []
        call = 0
        while ctx.next() is not None:
            x = values[ctx.bar_index]
            for _ in range(calls_per_bar):
                length = lengths[call]
                call += 1
                got.append(ind.next(**{length_kw: length}) if x is None else ind.next(x, length))
                seen.append(nan if x is None else x)
                best = rescan(seen, len(seen), 14 if length is None else length, highest)
                if bars:
                    want.append(None if best is None else -best[1])
                else:
                    want.append(nan if best is None else best[0])
        assert same_values(got, want), cls.__name__
        if not bars:
            # -0.0 and 0.0 are equal but not the same value: the older one wins.
            assert [math.copysign(1, v) for v in got] == [math.copysign(1, v) for v in want]
