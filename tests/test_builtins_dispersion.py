import math
import random

import pytest

from mivra_content._lib import Incr_fn_cci_835da6 as Cci
from mivra_content._lib import Incr_fn_dev_ce1c16 as Dev
from mivra_content._lib import Incr_fn_stdev_3e33cf as Stdev

from conftest import PerBar, evaluate, same_values, src_ctx

nan = math.nan
HUGE = 10**12


def over(cls, values, *options):
    return evaluate(cls, PerBar(values), *options, ctx=lambda: src_ctx(len(values)))


@pytest.mark.parametrize("length, values, want", [
    # a NaN value leaves the window only after `length` evaluations
    (3, [1, 2, 3, 5, nan, 7, 8, 9], [nan, nan, 2 / 3, 10 / 9, nan, nan, nan, 2 / 3]),
    (1, [4, nan, 6], [0.0, nan, 0.0]),
    (None, list(range(1, 16)), [nan] * 13 + [3.5, 3.5]),
    (0, [1, 2, 3], [nan] * 3),
    (-2, [1, 2, 3], [nan] * 3),
    (HUGE, [1, 2, 3], [nan] * 3),
])
def test_dev(length, values, want):
    assert same_values(over(Dev, values, length), want, rel=1e-15)


S = math.sqrt(2 / 3)


@pytest.mark.parametrize("length, biased, values, want", [
    (3, None, [1, 2, 3], [nan, nan, S]),
    (3, True, [1, 2, 3], [nan, nan, S]),
    (3, False, [1, 2, 3], [nan, nan, 1.0]),
    # warm-up and windows holding a NaN give NaN, not a made-up figure
    (3, None, [1, 2, 3, nan, 5, 6, 7], [nan, nan, S, nan, nan, nan, S]),
    (20, None, [1.0] * 19, [nan] * 19),
    # deviations are themselves, however small ...
    (4, None, [1, 1, 1, 1.00004], [nan] * 3 + [math.sqrt(1.2e-9 / 4)]),
    # ... except those that are rounding of the rolling mean
    (3, None, [0.1] * 4, [nan, nan, 0.0, 0.0]),
    (None, None, [1, 2, 3], [nan] * 3),
    (0, None, [1, 2], [nan] * 2),
    (0, False, [1, 2], [nan] * 2),
    (-1, None, [1, 2], [nan] * 2),
    (1, None, [5, 6], [0.0, 0.0]),
    (1, False, [5, 6], [nan, nan]),
    (HUGE, None, [1, 2, 3], [nan] * 3),
    (HUGE, False, [1, 2, 3], [nan] * 3),
])
def test_stdev(length, biased, values, want):
    assert same_values(over(Stdev, values, length, biased), want, rel=1e-9)


@pytest.mark.parametrize("length, values, want", [
    (3, [1, 2, 3, 4], [nan, nan, 100.0, 100.0]),
    (3, [1, 2, 3, nan, 5, 6, 7], [nan, nan, 100.0, nan, nan, nan, 100.0]),
    (3, [4, 2, 3], [nan, nan, 0.0]),
    # equal values: 0 / 0, no guard
    (3, [1.0] * 4, [nan] * 4),
    (None, list(range(1, 16)), [nan] * 13 + [6.5 / (0.015 * 3.5)] * 2),
    (1, [1, 2], [nan] * 2),
    (0, [1, 2, 3], [nan] * 3),
    (-3, [1, 2, 3], [nan] * 3),
    (HUGE, [1, 2, 3], [nan] * 3),
])
def test_cci(length, values, want):
    assert same_values(over(Cci, values, length), want, rel=1e-12)


def random_walk(n, seed):
    rng = random.Random(seed)
    x, out = 100.0, []
    for _ in range(n):
        x += rng.uniform(-2, 2)
        out.append(x)
    return out


def windows(values, n):
    return [values[i + 1 - n:i + 1] if i + 1 >= n else None for i in range(len(values))]


def test_cci_and_stdev_match_plain_python():
    values = random_walk(300, 7)
    n = 20
    want_cci, want_stdev = [], []
    for w in windows(values, n):
        if w is None:
            want_cci.append(nan)
            want_stdev.append(nan)
            continue
        mean = sum(w) / n
        dev = sum(abs(x - mean) for x in w) / n
        want_cci.append((w[-1] - mean) / (0.015 * dev))
        want_stdev.append(math.sqrt(sum((x - mean) ** 2 for x in w) / (n - 1)))
    assert same_values(over(Cci, values, n), want_cci, rel=1e-9)
    assert same_values(over(Stdev, values, n, False), want_stdev, rel=1e-9)
