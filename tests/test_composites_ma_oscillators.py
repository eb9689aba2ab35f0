"""Oscillators on exponential averages: macd, the price oscillators, the volume
oscillator, trix, the true strength index and the force index."""

import math
import random

import pytest

from conftest import price_ctx, src_ctx
from mivra_content import _lib
from plain_averages import NAN, ema, same

Macd = _lib.Incr_fn_macd_798285
Ppo = _lib.Incr_fn_price_oscillator_b8c6b0
Apo = _lib.Incr_fn_absolute_price_oscillator_557682
VolOsc = _lib.Incr_fn_volume_oscillator_c497f9
Trix = _lib.Incr_fn_trix_1fbc9a
Tsi = _lib.Incr_fn_true_strength_index_e24fd6
Efi = _lib.Incr_fn_elder_force_index_340870

RAMP = [1.0, 2.0, 3.0, 4.0, 5.0]
# Averages of RAMP over 2 (alpha 2/3) and 3 (alpha 1/2) evaluations.
FAST = [NAN, 1.5, 2.5, 3.5, 4.5]
SLOW = [NAN, NAN, 2.0, 3.0, 4.0]
LINE = [a - b for a, b in zip(FAST, SLOW)]
PERCENT = [100.0 * ((a - b) / b) for a, b in zip(FAST, SLOW)]


@pytest.mark.parametrize(
    "cls, options, want",
    [
        (Macd, (2, 3), LINE),
        # Not put in order: swapping the lengths negates the line.
        (Macd, (3, 2), [-v for v in LINE]),
        (Ppo, (2, 3), PERCENT),
        (Apo, (2, 3), LINE),
        # Put in order: the same line either way round.
        (Apo, (3, 2), LINE),
        (Macd, (0, 3), [NAN] * 5),
    ],
)
def test_two_average_oscillators(cls, options, want):
    same(cls(src_ctx(5)).collect(RAMP, *options), want)


def test_volume_oscillator_averages_the_bar_volumes():
    same(VolOsc(price_ctx(volume=RAMP)).collect(2, 3), PERCENT)
    # A long average of 0 gives the floating-point quotient.
    same(VolOsc(price_ctx(volume=[1.0, -1.0, 0.0])).collect(1, 2), [NAN, -math.inf, NAN])


def test_absolute_price_oscillator_orders_lengths_at_the_ends_of_the_range():
    src = [1.0, 2.0, 4.0]
    # The larger length saturates at 2**63 - 1 instead of overflowing.
    got = Apo(src_ctx(3)).collect(src, 2**63 - 1, -(2**63))
    same(got, Macd(src_ctx(3)).collect(src, -(2**63), 2**63 - 1))


@pytest.mark.parametrize(
    "cls, first",
    [(Macd, 25), (Ppo, 25), (Apo, 25), (Tsi, 37)],
)
def test_warm_up_with_the_defaults(cls, first):
    got = cls(src_ctx(60)).collect([100.0 + math.sin(i) for i in range(60)])
    assert all(math.isnan(v) for v in got[:first])
    assert all(not math.isnan(v) for v in got[first:])


def test_volume_oscillator_and_force_index_warm_up():
    ctx = price_ctx(close=[10.0 + i % 3 for i in range(20)], volume=[1.0 + i for i in range(20)])
    got = VolOsc(ctx).collect()
    assert math.isnan(got[8]) and not math.isnan(got[9])
    ctx = price_ctx(close=[10.0 + i % 3 for i in range(20)], volume=[1.0 + i for i in range(20)])
    got = Efi(ctx).collect()
    assert all(math.isnan(v) for v in got[:13]) and not math.isnan(got[13])


@pytest.mark.parametrize("cls", [Macd, Ppo, Apo, Tsi])
def test_omitted_src_is_nan_throughout(cls):
    obj = cls(src_ctx(40))
    assert all(math.isnan(obj.next()) for _ in range(40))


def test_nan_src_after_warm_up_breaks_one_evaluation():
    got = Macd(src_ctx(7)).collect([1.0, 2.0, 3.0, 4.0, NAN, 6.0, 7.0], 2, 3)
    assert math.isnan(got[4])
    assert not math.isnan(got[5]) and not math.isnan(got[6])


def test_trix_takes_the_logarithm_of_the_close_not_src():
    ctx = price_ctx(close=[1.0, 2.0, 4.0, 0.0, -1.0])
    got = Trix(ctx).collect([5.0, 6.0, 7.0, 8.0, 9.0], 1)
    step = 10000.0 * math.log(2.0)
    same(got, [NAN, step, step, -math.inf, NAN])
    closes = [100.0 + (i % 7) for i in range(60)]
    with_src = Trix(price_ctx(close=closes)).collect([float(i) for i in range(60)])
    without = Trix(price_ctx(close=closes)).collect()
    same(with_src, without)
    assert all(math.isnan(v) for v in without[:52]) and not math.isnan(without[52])


def test_true_strength_index_direction():
    rising = [float(i * i) for i in range(50)]
    got = Tsi(src_ctx(50)).collect(rising)
    assert got[37:] == [100.0] * 13
    got = Tsi(src_ctx(50)).collect([-v for v in rising])
    assert got[37:] == [-100.0] * 13
    assert all(math.isnan(v) for v in Tsi(src_ctx(50)).collect([3.0] * 50))
    # Lengths 1: the sign of each change; no change is 0 / 0.
    same(Tsi(src_ctx(4)).collect([1.0, 3.0, 2.0, 2.0], 1, 1), [NAN, 100.0, -100.0, NAN])


def test_force_index():
    ctx = price_ctx(close=[10.0, 12.0, 11.0], volume=[1.0, 2.0, 3.0])
    same(Efi(ctx).collect(1), [NAN, 4.0, -3.0])


@pytest.mark.parametrize("seed", [3, 4])
def test_macd_and_tsi_against_plain_ema(seed):
    rng = random.Random(seed)
    src = [rng.uniform(10.0, 20.0) for _ in range(300)]
    same(Macd(src_ctx(300)).collect(src), [a - b for a, b in zip(ema(src, 12), ema(src, 26))])
    for r, s in ((25, 13), (7, 4)):
        change = [NAN] + [b - a for a, b in zip(src, src[1:])]
        num = ema(ema(change, r), s)
        den = ema(ema([abs(c) for c in change], r), s)
        same(Tsi(src_ctx(300)).collect(src, r, s), [100.0 * (a / b) for a, b in zip(num, den)])
