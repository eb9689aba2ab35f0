"""Bar-range oscillators: awesome oscillator, bull-bear power, balance of power
and the relative vigor index."""

import math

import pytest

from conftest import price_ctx, src_ctx
from mivra_content import _lib
from plain_averages import NAN, same

Ao = _lib.Incr_fn_awesome_oscillator_438224
Bbp = _lib.Incr_fn_bull_bear_power_8787cd
Bop = _lib.Incr_fn_balance_of_power_c4d1bb
Rvi = _lib.Incr_fn_relative_vigor_index_8bc49d

INF = math.inf


@pytest.mark.parametrize(
    "options, src, want",
    [
        # ao = the 2-bar mean minus the 1-bar one: NaN, -0.5, -1.0; its change is the result.
        ((1, 2), [1.0, 2.0, 4.0], [NAN, NAN, -0.5]),
        # A NaN source counts as 0 inside both rolling sums: ao is 1.0, then -2.0.
        ((1, 2), [1.0, 2.0, NAN, 4.0], [NAN, NAN, 1.5, -3.0]),
        # With the defaults both averages of a ramp lag it by a constant: no change.
        ((None, None), [float(i) for i in range(36)], [NAN] * 34 + [0.0, 0.0]),
        ((1, 0), [1.0, 2.0, 4.0], [NAN] * 3),
    ],
)
def test_awesome_oscillator(options, src, want):
    same(Ao(src_ctx(len(src))).collect(src, *options), want)


def test_awesome_oscillator_warm_up_with_the_defaults():
    got = Ao(src_ctx(40)).collect([10.0 + (i % 4) for i in range(40)])
    assert all(math.isnan(v) for v in got[:34]) and not math.isnan(got[34])


def test_bull_bear_power_is_the_range_once_the_average_runs():
    n = 16
    got = Bbp(price_ctx(close=[10.0] * n, high=[11.0] * n, low=[9.0] * n)).collect()
    same(got, [NAN] * 12 + [2.0] * 4)
    # A NaN close breaks one evaluation; the next one re-seeds.
    closes = [10.0] * 14 + [NAN] + [10.0] * 2
    got = Bbp(price_ctx(close=closes, high=[11.0] * 17, low=[9.0] * 17)).collect()
    same(got[13:], [2.0, NAN, 2.0, 2.0])
    same(Bbp(price_ctx(close=[1.0, 2.0], high=[3.0, 3.0], low=[0.0, 0.0])).collect(0), [NAN, NAN])


@pytest.mark.parametrize(
    "bar, want",
    [
        ((1.0, 4.0, 0.0, 3.0), 0.5),
        ((3.0, 4.0, 0.0, 1.0), -0.5),
        ((1.0, 2.0, 2.0, 2.0), INF),
        ((2.0, 2.0, 2.0, 2.0), NAN),
        ((NAN, 4.0, 0.0, 3.0), NAN),
    ],
)
def test_balance_of_power(bar, want):
    o, h, lo, c = bar
    same(Bop(price_ctx(open=[o], high=[h], low=[lo], close=[c])).collect(), [want])


def test_balance_of_power_takes_no_arguments():
    bop = Bop(src_ctx(1))
    with pytest.raises(TypeError):
        bop.next(1.0)
    with pytest.raises(TypeError):
        bop.collect(length=3)


def test_relative_vigor_index():
    n = 20
    ctx = price_ctx(open=[1.0] * n, close=[2.0] * n, high=[3.0] * n, low=[1.0] * n)
    same(Rvi(ctx).collect(), [NAN] * 16 + [0.5] * 4)
    # Length 1: the ratio of the two smoothed values, from the fourth bar.
    ctx = price_ctx(open=[0.0] * 5, close=[1.0, 1.0, 1.0, 1.0, -1.0], high=[2.0] * 5, low=[0.0] * 5)
    got = Rvi(ctx).collect(1)
    same(got[:3], [NAN] * 3)
    assert got[3] == 0.5
    assert got[4] == pytest.approx((1.0 + 2.0 + 2.0 - 1.0) / 12.0)
    same(Rvi(price_ctx(open=[0.0] * 5, close=[1.0] * 5, high=[1.0] * 5, low=[1.0] * 5)).collect(2), [NAN] * 4 + [INF])
