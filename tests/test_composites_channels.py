"""Aroon, Donchian channel and Williams %R."""

import math

import pytest

from conftest import price_ctx, random_walk, same_values
from mivra_content import _lib

NAN = math.nan
Aroon = _lib.Incr_fn_aroon_b4cef9
Donchian = _lib.Incr_fn_donchian_channel_dfac29
Williams = _lib.Incr_fn_williams_pct_r_cef64e
I64_MAX = 2**63 - 1
I64_MIN = -(2**63)


# ---- Aroon ----

def test_aroon_window_is_length_plus_one_and_ties_go_to_the_older_bar():
    # Highest high: the older of the two 7s, two bars back; lowest low three
    # bars back, at the far end of the four-bar window.
    got = Aroon(price_ctx(high=[5, 7, 7, 3], low=[2, 4, 6, 8])).collect(3)
    assert same_values(got, [(NAN, NAN)] * 3 + [(100.0 / 3.0, 0.0)])


def test_aroon_default_length_warms_up_over_fifteen_bars():
    w = random_walk(1, 20)
    got = Aroon(price_ctx(high=w["high"], low=w["low"])).collect()
    assert same_values(got[:14], [(NAN, NAN)] * 14)
    assert all(0.0 <= x <= 100.0 for r in got[14:] for x in r)


def test_aroon_nan_high_reads_as_the_current_bar():
    got = Aroon(price_ctx(high=[1, 9, 2, NAN], low=[1, 1, 1, 1])).collect(2)
    assert got[3][0] == 100.0
    assert got[3][1] == 0.0  # ties among the lows go to the oldest of the window


@pytest.mark.parametrize(
    "length, expected",
    [
        (0, [(NAN, NAN)] * 3),  # 0 / 0 on every bar
        (1, [(NAN, NAN), (100.0, 100.0), (0.0, 0.0)]),  # a two-bar window
        # A window of length 0 compares with the previous bar only: offset 1
        # when that bar wins strictly, giving 100 * (-1 - 1) / -1.
        (-1, [(100.0, 100.0), (100.0, 100.0), (200.0, 200.0)]),
        (I64_MAX, [(NAN, NAN)] * 3),  # a window that can never fill
        (I64_MIN, [(100.0, 100.0)] * 3),  # L - 1 does not wrap round
    ],
)
def test_aroon_lengths(length, expected):
    got = Aroon(price_ctx(high=[1, 2, 1], low=[5, 4, 6])).collect(length)
    assert same_values(got, expected)


# ---- Donchian channel ----

def donchian_reference(high, low, n):
    out = []
    for i in range(len(high)):
        if i + 1 < n:
            out.append((NAN, NAN, NAN))
            continue
        hi = [x for x in high[i + 1 - n:i + 1] if not math.isnan(x)]
        lo = [x for x in low[i + 1 - n:i + 1] if not math.isnan(x)]
        up = max(hi) if not math.isnan(high[i]) else NAN
        dn = min(lo) if not math.isnan(low[i]) else NAN
        out.append((up, dn, (up + dn) * 0.5))
    return out


@pytest.mark.parametrize("length", [None, 1, 5, 20, 64])
def test_donchian_against_reference(length):
    w = random_walk(7, 300, nan_every=37)
    got = Donchian(price_ctx(high=w["high"], low=w["low"])).collect(w["close"], length)
    assert same_values(got, donchian_reference(w["high"], w["low"], length or 20))


def test_donchian_ignores_its_source():
    w = random_walk(8, 30)
    a = Donchian(price_ctx(high=w["high"], low=w["low"])).collect(w["close"])
    b = Donchian(price_ctx(high=w["high"], low=w["low"])).collect()
    assert same_values(a, b)
    assert same_values(a[:19], [(NAN, NAN, NAN)] * 19) and not math.isnan(a[19][0])


# ---- Williams %R ----

def williams_reference(high, low, src, n):
    out = []
    for i in range(len(high)):
        if i + 1 < n:
            out.append(NAN)
            continue
        hh = max(x for x in high[i + 1 - n:i + 1] if not math.isnan(x)) if not math.isnan(high[i]) else NAN
        ll = min(x for x in low[i + 1 - n:i + 1] if not math.isnan(x)) if not math.isnan(low[i]) else NAN
        out.append((100.0 * (src[i] - hh)) / (hh - ll))
    return out


@pytest.mark.parametrize("length", [None, 3, 14, 50])
def test_williams_against_reference(length):
    w = random_walk(9, 300, nan_every=41)
    got = Williams(price_ctx(high=w["high"], low=w["low"])).collect(w["close"], length)
    assert same_values(got, williams_reference(w["high"], w["low"], w["close"], length or 14))


@pytest.mark.parametrize("src, expected", [(12.0, 0.0), (11.0, -25.0), (8.0, -100.0), (NAN, NAN)])
def test_williams_position_in_the_range(src, expected):
    ctx = price_ctx(high=[10, 12, 11], low=[9, 8, 10])
    obj = Williams(ctx)
    ctx.next(); obj.next(src, 3)
    ctx.next(); obj.next(src, 3)
    ctx.next()
    assert same_values([obj.next(src, 3)], [expected])


def test_williams_flat_window_and_warm_up():
    flat = [5.0] * 4
    got = Williams(price_ctx(high=flat, low=flat)).collect([5, 5, 5, 6], 3)
    assert same_values(got, [NAN, NAN, NAN, math.inf])
    got = Williams(price_ctx(high=flat, low=flat)).collect([5, 5, 4, 4], 3)
    assert same_values(got[2:], [-math.inf, -math.inf])
    assert same_values(Williams(price_ctx(high=[1] * 15, low=[0] * 15)).collect(), [NAN] * 15)

