import math

import pytest

from mivra_content._lib import Incr_fn_accdist_926779 as Accdist
from mivra_content._lib import Incr_fn_barssince_8bb6c6 as BarsSince
from mivra_content._lib import Incr_fn_change_6f2ec2 as Change
from mivra_content._lib import Incr_fn_cum_fc0d95 as Cum
from mivra_content._lib import Incr_fn_roc_686d9e as Roc

from conftest import PerBar, evaluate, price_ctx, same_values, src_ctx

nan = math.nan
inf = math.inf
_ = None


def over(cls, values, *options):
    return evaluate(cls, PerBar(values), *options, ctx=lambda: src_ctx(len(values)))


def test_change():
    assert same_values(over(Change, [5, 3, nan, 4, 6]), [nan, -2.0, nan, nan, 2.0])


FIFTEEN = [float(x) for x in range(3, 18)]


@pytest.mark.parametrize("length, values, want", [
    (2, [10, 20, 5, 0, 4], [nan, nan, -50.0, -100.0, -20.0]),
    # a zero in the past: an infinity, or NaN for 0 / 0
    (1, [0, 5, 0, 0], [nan, inf, -100.0, nan]),
    (2, [1, 2, nan, 4, 5], [nan, nan, nan, 100.0, nan]),
    (0, [2, -3, 0], [0.0, -0.0, nan]),
    (None, FIFTEEN, [nan] * 14 + [100.0 * (17.0 - 3.0) / 3.0]),
    (-1, [1, 2, 3], [nan] * 3),
    (-2**63, [1, 2, 3], [nan] * 3),
    (2**63 - 1, [1, 2, 3], [nan] * 3),
])
def test_roc(length, values, want):
    got = over(Roc, values, length)
    assert same_values(got, want)
    # n = 0 keeps the sign of the value: 0.0 / -3 is -0.0
    assert [math.copysign(1, x) for x in got if x == x] == [math.copysign(1, x) for x in want if x == x]


def test_cum_restarts_after_nan():
    assert same_values(over(Cum, [1, 2, nan, 4]), [1.0, 3.0, nan, 4.0])
    assert same_values(evaluate(Cum, ctx=lambda: src_ctx(2)), [nan, nan])


@pytest.mark.parametrize("conditions, want", [
    ([False, False, True, False, None, True], [_, _, 0, 1, 2, 0]),
    ([None, None, False], [_, _, _]),
    ([True, True], [0, 0]),
])
def test_barssince(conditions, want):
    assert evaluate(BarsSince, PerBar(conditions), ctx=lambda: src_ctx(len(conditions))) == want


def test_barssince_collect_counts_past_the_end_of_its_sequence():
    assert BarsSince(src_ctx(3)).collect([True, None, False]) == [0, 1, 2]
    assert BarsSince(src_ctx(3)).collect([True]) == [0, 1, 2]
    assert BarsSince(src_ctx(2)).collect() == [None, None]


def test_barssince_takes_only_booleans():
    ctx = src_ctx(2)
    ind = BarsSince(ctx)
    ctx.next()
    with pytest.raises(TypeError, match="^argument '_13454_condition': "):
        ind.next(1)
    with pytest.raises(TypeError, match="^argument '_13454_condition': "):
        ind.collect([True, 1])
    with pytest.raises(TypeError, match="^argument '_13454_condition': "):
        ind.collect(None)
    # nothing was counted by the refused calls
    assert ind.next(False) is None


def test_accdist():
    rows = [  # high, low, close, volume, total after the bar
        (10, 0, 7.5, 100, 50.0),
        (10, 0, 7.5, nan, 50.0),    # NaN volume adds nothing
        (5, 5, 5, 100, 50.0),       # high = low = close: 0 / 0 adds nothing
        (4, 2, 2, 10, 40.0),
        (3, 3, 4, 1, inf),          # high = low below the close: an infinite term stays
        (10, 0, 5, 10, inf),
        (3, 3, 2, 1, nan),          # the opposite infinity
        (10, 0, 7.5, 100, 50.0),    # counts from 0 again
    ]
    high, low, close, volume, want = (list(c) for c in zip(*rows))
    ctx = lambda: price_ctx(high=high, low=low, close=close, volume=volume)
    assert same_values(evaluate(Accdist, ctx=ctx), want)


def test_accdist_first_bar_without_a_term_is_zero():
    assert same_values(evaluate(Accdist, ctx=lambda: price_ctx(high=[2.0], low=[1.0], close=[1.5], volume=[nan])), [0.0])
