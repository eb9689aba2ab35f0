"""Money flow index, Chaikin money flow, ease of movement and the
advance/decline ratio."""

import math

import pytest

from conftest import fdiv, price_ctx, random_walk, rolling_sum, same_values
from mivra_content import _lib

NAN = math.nan
INF = math.inf
Mfi = _lib.Incr_fn_money_flow_index_861f02
Cmf = _lib.Incr_fn_chaikin_money_flow_99d5bb
Eom = _lib.Incr_fn_ease_of_movement_7dd07c
Adr = _lib.Incr_fn_advance_decline_ratio_438880


# ---- money flow index ----

def mfi_reference(src, volume, n):
    pos, neg = [], []
    for i, x in enumerate(src):
        d = x - src[i - 1] if i else NAN
        # A bar without a change counts on both sides.
        pos.append(volume[i] * (x if math.isnan(d) or d > 0 else 0.0))
        neg.append(volume[i] * (x if math.isnan(d) or d < 0 else 0.0))
    return [100.0 - 100.0 / (1.0 + fdiv(u, d)) for u, d in zip(rolling_sum(pos, n), rolling_sum(neg, n))]


@pytest.mark.parametrize("length", [None, 3, 40])
def test_mfi_against_reference(length):
    w = random_walk(51, 300, nan_every=53)
    # The source is the typical price, as a script would pass it.
    src = [(h + lo + c) / 3.0 for h, lo, c in zip(w["high"], w["low"], w["close"])]
    got = Mfi(price_ctx(**w)).collect(src, length)
    assert same_values(got, mfi_reference(src, w["volume"], length or 14))


def test_mfi_first_bar_counts_on_both_sides():
    volume = [10.0] * 16
    rising = [float(i) for i in range(1, 17)]
    got = Mfi(price_ctx(volume=volume)).collect(rising)
    assert same_values(got[:13], [NAN] * 13)
    assert 50.0 < got[13] < 100.0
    assert same_values(got[14:], [100.0, 100.0])
    got = Mfi(price_ctx(volume=volume)).collect([7.0] * 16)
    assert same_values(got[13:], [50.0, NAN, NAN])
    assert same_values(Mfi(price_ctx(volume=volume)).collect(), [NAN] * 16)


# ---- Chaikin money flow ----

@pytest.mark.parametrize(
    "bars, length, expected",
    [
        ({"high": [10], "low": [0], "close": [7.5], "volume": [100]}, 1, [0.5]),
        # A bar with high == low adds 0 to the flow but its volume to the
        # total, even when its close is missing.
        ({"high": [10, 5], "low": [0, 5], "close": [7.5, NAN], "volume": [100, 50]}, 2, [NAN, 50.0 / 150.0]),
        # A missing high makes the bar's flow NaN, which the window counts as 0.
        ({"high": [10, NAN], "low": [0, 5], "close": [7.5, 6], "volume": [100, 50]}, 1, [0.5, 0.0]),
    ],
)
def test_cmf_by_hand(bars, length, expected):
    assert same_values(Cmf(price_ctx(**bars)).collect(length), expected)


def test_cmf_against_reference_and_warm_up():
    w = random_walk(52, 300)
    ad = [(((c + c) - lo) - h) / (h - lo) * v for h, lo, c, v in zip(w["high"], w["low"], w["close"], w["volume"])]
    want = [a / v for a, v in zip(rolling_sum(ad, 20), rolling_sum(w["volume"], 20))]
    got = Cmf(price_ctx(**w)).collect()
    assert same_values(got, want)
    assert same_values(got[:19], [NAN] * 19)


# ---- ease of movement ----

STEPS = {"high": [2, 3, 4, 5, 6, 7], "low": [0, 1, 2, 3, 4, 5]}  # hl2 rises by 1, range 2


def test_eom_warm_up_and_divisor():
    w = random_walk(53, 40)
    base = Eom(price_ctx(**w)).collect()
    assert same_values(base[:14], [NAN] * 14) and not math.isnan(base[14])
    doubled = Eom(price_ctx(**w)).collect(None, 20000)
    assert same_values(doubled, [2.0 * x for x in base])


def test_eom_by_hand_and_zero_volume():
    got = Eom(price_ctx(volume=[1, 1, 1, 2, 1, 1], **STEPS)).collect(2, 1)
    # raw values: NaN, 2, 2, 1, 2, 2 -> averages of two
    assert same_values(got, [NAN, NAN, 2.0, 1.5, 1.5, 2.0])
    got = Eom(price_ctx(volume=[1, 1, 0, 1, 1, 1], **STEPS)).collect(2)
    # The infinite raw value stays in the sum for two bars; when it leaves, the
    # running sum is inf - inf and stays NaN.
    assert same_values(got, [NAN, NAN, INF, INF, NAN, NAN])


def test_eom_multiplies_in_order_before_dividing_by_volume():
    # hl2 moves from 4.65 to 7.05 over a range of 1.9: the divisor scales the
    # move first, then the range, then the volume divides; the other grouping
    # misses 22800 by a bit.
    got = Eom(price_ctx(high=[5.5, 8.0], low=[3.8, 6.1], volume=[1.0, 2.0])).collect(1)
    raw = ((10000.0 * ((8.0 + 6.1) * 0.5 - (5.5 + 3.8) * 0.5)) * (8.0 - 6.1)) / 2.0
    assert same_values(got, [NAN, raw])


# ---- advance/decline ratio ----

@pytest.mark.parametrize(
    "opens, closes, length, last",
    [
        ([1] * 9, [2] * 6 + [0] * 3, None, 2.0),  # 6 advances, 3 declines
        ([1] * 9, [2] * 8 + [1], None, 9.0),  # no declines: the count itself; close == open advances
        ([1, NAN, 1], [0, 2, 2], 3, 1.0),  # a bar without open is neither
        ([1, 1, 1], [0, 2, 2], 0, 0.0),  # an empty window
        ([1, 1, 1], [0, 2, 2], -1, 2.0),  # no window: running totals
        ([1, 1, 1], [0, 2, 2], 2**62, NAN),
    ],
)
def test_adr(opens, closes, length, last):
    got = Adr(price_ctx(open=opens, close=closes)).collect(length)
    assert same_values([got[-1]], [last])
    if length is None:
        assert same_values(got[:8], [NAN] * 8)



@pytest.mark.parametrize("divisor", [0, -(2**63), 2**63 - 1])
def test_eom_divisor_is_a_plain_factor(divisor):
    w = random_walk(55, 20)
    base = Eom(price_ctx(**w)).collect(3, 1)
    got = Eom(price_ctx(**w)).collect(3, divisor)
    assert same_values(got, [x * float(divisor) for x in base], rel=1e-9)
