"""Momentum and rate-of-change oscillators: momentum, know-sure-thing, the
Coppock curve and the detrended price oscillator."""

import math
import random

import pytest

from conftest import least_cpu_seconds, price_ctx, src_ctx
from mivra_content import _lib
from plain_averages import NAN, roc, same, wma

Momentum = _lib.Incr_fn_momentum_b9cb40
Kst = _lib.Incr_fn_know_sure_thing_90439c
Coppock = _lib.Incr_fn_coppock_curve_6330df
Dpo = _lib.Incr_fn_detrended_price_oscillator_d8c089

INF = math.inf
ONES = (1,) * 9  # every rate, average and signal length of kst


@pytest.mark.parametrize(
    "length, src, want",
    [
        (None, [float(i) for i in range(1, 13)], [NAN] * 10 + [10.0, 10.0]),
        (0, [1.0, -2.0, NAN], [0.0, 0.0, NAN]),
        (2, [1.0, NAN, 4.0, 8.0], [NAN, NAN, 3.0, NAN]),
        (-1, [1.0, 2.0], [NAN, NAN]),
        (2**63 - 1, [1.0, 2.0], [NAN, NAN]),
    ],
)
def test_momentum(length, src, want):
    same(Momentum(src_ctx(len(src))).collect(src, length), want)


@pytest.mark.parametrize(
    "src, want",
    [
        # Rate 10 in every slot: ((10 + 20) + 30) + 40.
        ([100.0, 110.0], [(NAN, NAN), (100.0, 100.0)]),
        # A zero makes the next rate infinite; once that infinity leaves the
        # one-bar windows their rolling sums are NaN for good.
        ([0.0, 1.0, 2.0, 3.0], [(NAN, NAN), (INF, INF), (NAN, NAN), (NAN, NAN)]),
    ],
)
def test_know_sure_thing_with_lengths_of_one(src, want):
    same(Kst(src_ctx(len(src))).collect(src, *ONES), want)


def test_know_sure_thing_warm_up_and_one_evaluation_per_call():
    got = Kst(src_ctx(60)).collect([50.0 + i % 5 for i in range(60)])
    assert all(isinstance(v, tuple) and len(v) == 2 for v in got)
    assert all(math.isnan(k) for k, _ in got[:44]) and not math.isnan(got[44][0])
    assert all(math.isnan(s) for _, s in got[:52]) and not math.isnan(got[52][1])
    # Two calls on the same bar are two evaluations.
    kst = Kst(src_ctx(1))
    assert all(math.isnan(v) for v in kst.next(100.0, *ONES))
    assert kst.next(110.0, *ONES) == (100.0, 100.0)


@pytest.mark.parametrize(
    "options, src, want",
    [
        # Rates over 1 bar summed: NaN, 200, 200, 100; a weighted length of 1 is the sum itself.
        ((1, 1, 1), [1.0, 2.0, 4.0, 6.0], [NAN, 200.0, 200.0, 100.0]),
        ((2, 1, 1), [1.0, 2.0, 4.0, 6.0], [NAN, NAN, 200.0, (4.0 * 100.0 + 2.0 * 200.0) / 6.0]),
        # An infinite rate touches only the results whose window holds it.
        ((2, 1, 1), [1.0, 0.0, 1.0, 2.0, 4.0], [NAN, NAN, INF, INF, 200.0]),
        ((0, 1, 1), [1.0, 2.0, 4.0], [NAN] * 3),
        ((-3, 1, 1), [1.0, 2.0, 4.0], [NAN] * 3),
    ],
)
def test_coppock_curve(options, src, want):
    same(Coppock(src_ctx(len(src))).collect(src, *options), want)


def test_coppock_curve_huge_window_answers_at_once():
    same(Coppock(src_ctx(3)).collect([1.0, 2.0, 3.0], 2**62), [NAN] * 3)
    assert least_cpu_seconds(lambda: Coppock(src_ctx(3)).collect([1.0, 2.0, 3.0], 2**62)) < 1.0


@pytest.mark.parametrize("seed", [5, 6])
def test_coppock_curve_against_plain_roc_and_wma(seed):
    rng = random.Random(seed)
    src = [rng.uniform(20.0, 30.0) for _ in range(300)]
    for w, long_n, short_n in ((10, 14, 11), (4, 6, 3)):
        summed = [a + b for a, b in zip(roc(src, long_n), roc(src, short_n))]
        same(Coppock(src_ctx(300)).collect(src, w, long_n, short_n), wma(summed, w))
    got = Coppock(src_ctx(300)).collect(src)
    assert all(math.isnan(v) for v in got[:23]) and not math.isnan(got[23])


def test_detrended_price_oscillator_on_a_ramp():
    # The 21-bar mean of a ramp lags it by 10: displaced by 11 bars the
    # oscillator is 21, centered it is -1.
    closes = [float(i) for i in range(40)]
    for centered in (None, False):
        same(Dpo(price_ctx(close=closes)).collect(None, centered), [NAN] * 31 + [21.0] * 9)
    same(Dpo(price_ctx(close=closes)).collect(21, True), [NAN] * 20 + [-1.0] * 20)


@pytest.mark.parametrize(
    "length, centered, closes, want",
    [
        # Displacement 1.
        (1, False, [1.0, 4.0, 9.0], [NAN, 3.0, 5.0]),
        (1, True, [1.0, 4.0, 9.0], [NAN, -3.0, -5.0]),
        # A negative length gives a displacement of 0 and the running total
        # over the length as the average: 1 - (1 / -2), 2 - (3 / -2).
        (-2, False, [1.0, 2.0], [1.5, 3.5]),
        (-2, True, [1.0, 2.0], [1.5, 3.5]),
        (2**62, False, [1.0, 2.0], [NAN, NAN]),
        # An infinite close leaves the rolling sum NaN once it has passed.
        (1, False, [1.0, INF, 1.0, 1.0, 1.0], [NAN, INF, -INF, NAN, NAN]),
    ],
)
def test_detrended_price_oscillator(length, centered, closes, want):
    same(Dpo(price_ctx(close=closes)).collect(length, centered), want)
