"""Supertrend, Chande-Kroll stop, choppiness index and vortex indicator."""

import math

import pytest

from conftest import price_ctx, random_walk, same_values
from mivra_content import _lib

NAN = math.nan
INF = math.inf
Supertrend = _lib.Incr_fn_supertrend_7d01bc
ChandeKroll = _lib.Incr_fn_chande_kroll_stop_5f6db9
Choppiness = _lib.Incr_fn_choppiness_index_7f17e8
Vortex = _lib.Incr_fn_vortex_indicator_f9b896


def true_ranges(high, low, close):
    out = []
    for i in range(len(high)):
        prev = (high[i - 1], low[i - 1], close[i - 1]) if i else (NAN,) * 3
        if any(math.isnan(x) for x in prev):
            out.append(high[i] - low[i])
        else:
            out.append(max(max(high[i] - low[i], abs(high[i] - prev[2])), abs(low[i] - prev[2])))
    return out


def wilder(values, n):
    """Running average seeded by the simple average of the first n values (no NaN)."""
    out, prev = [], NAN
    for i, x in enumerate(values):
        if i + 1 < n:
            out.append(NAN)
        elif i + 1 == n:
            prev = sum(values[:n]) / n
            out.append(prev)
        else:
            prev = (1.0 - 1.0 / n) * prev + (1.0 / n) * x
            out.append(prev)
    return out


# ---- supertrend ----

# Bars with a one-bar average true range, factor 1 and src = close: the bands
# trail, the direction turns to -1 when the close breaks above the upper band
# (bars 3 and 9) and back to 1 when it falls below the lower band (bar 5). On
# bar 8 the previous close sits on the lower band, which therefore holds.
TREND = {
    "high": [11, 12, 13, 16, 15, 11, 10, 8, 8, 20],
    "low": [9, 10, 11, 14, 13, 9, 8, 6, 6, 18],
    "close": [10, 11, 12, 15, 14, 10, 9, 7, 7, 19],
}


def test_supertrend_flips_both_ways():
    got = Supertrend(price_ctx(**TREND)).collect(TREND["close"], 1.0, 1)
    assert same_values(got, [(0.0, 1), (13.0, 1), (13.0, 1), (11.0, -1), (12.0, -1), (15.0, 1), (11.0, 1),
                      (10.0, 1), (9.0, 1), (7.0, -1)])


@pytest.mark.parametrize(
    "bars, expected",
    [
        # The close of bar 2 sits on the held upper band 13: not above it, so
        # the direction stays 1.
        ({"high": [11, 12, 13], "low": [9, 10, 11], "close": [10, 11, 13]}, [(0.0, 1), (13.0, 1), (13.0, 1)]),
        # The close of bar 4 sits on the held lower band 11: not below it, so
        # the direction stays -1.
        ({"high": [11, 12, 13, 16, 15], "low": [9, 10, 11, 14, 11], "close": [10, 11, 12, 15, 11]},
         [(0.0, 1), (13.0, 1), (13.0, 1), (11.0, -1), (11.0, -1)]),
    ],
)
def test_supertrend_close_on_a_band_does_not_flip(bars, expected):
    assert same_values(Supertrend(price_ctx(**bars)).collect(bars["close"], 1.0, 1), expected)


def test_supertrend_without_period_or_factor():
    ctx = price_ctx(**TREND)
    assert same_values(Supertrend(ctx).collect(TREND["close"], 3.0), [(0.0, 1)] + [(NAN, 1)] * 9)
    ctx = price_ctx(**TREND)
    # Without a factor both raw bands are NaN: the lower band keeps trailing
    # 0 and the upper band turns NaN once there is a previous close above 0.
    # A NaN previous value never equals the previous upper band, so the
    # direction alternates with the value reported.
    got = Supertrend(ctx).collect(TREND["close"], _13524_atr_period=1)
    assert same_values(got, [(0.0, 1)] + [(NAN, 1), (0.0, -1)] * 4 + [(NAN, 1)])


def test_supertrend_recovers_after_calls_without_a_period():
    # Two calls in a row without a period leave the average NaN, not an
    # infinity it would recurse from for ever; the next call with a period
    # seeds afresh, and from then on the run agrees with one that always had
    # period 5 (the bands trail through the two NaN bars to the same values).
    closes = [100.0 - i for i in range(20)] + [80.0 + 2.0 * (i + 1) for i in range(40)]
    bars = {"high": [c + 1 for c in closes], "low": [c - 1 for c in closes], "close": closes}

    def run(periods):
        ctx = price_ctx(**bars)
        st = Supertrend(ctx)
        out = []
        while ctx.next() is not None:
            out.append(st.next(closes[ctx.bar_index], 3.0, periods[ctx.bar_index]))
        return out

    gaps = run([None if i in (10, 11) else 5 for i in range(60)])
    assert not any(math.isinf(v) for v, _ in gaps)
    assert same_values(gaps[12:], run([5] * 60)[12:])


def test_supertrend_first_bar_reports_zero_upper_band():
    for factor, period in [(3.0, 10), (0.5, 1), (10.0, None)]:
        ctx = price_ctx(**TREND)
        ctx.next()
        assert same_values([Supertrend(ctx).next(10.0, factor, period)], [(0.0, 1)])


def test_supertrend_factor_is_one_float_for_every_bar():
    with pytest.raises(TypeError, match="argument '_13523_factor'"):
        Supertrend(price_ctx(**TREND)).collect(TREND["close"], [1.0] * 10, 1)


# ---- Chande-Kroll stop ----

def chande_kroll_reference(w, p, x, q):
    high, low = w["high"], w["low"]
    atr = wilder(true_ranges(high, low, w["close"]), p)
    first_high = [max(high[i + 1 - p:i + 1]) - x * atr[i] if i + 1 >= p else NAN for i in range(len(high))]
    first_low = [min(low[i + 1 - p:i + 1]) + x * atr[i] if i + 1 >= p else NAN for i in range(len(high))]

    def window(values, i, pick):
        if i + 1 < q or math.isnan(values[i]):
            return NAN
        return pick(v for v in values[i + 1 - q:i + 1] if not math.isnan(v))

    return [(window(first_high, i, max), window(first_low, i, min)) for i in range(len(high))]


@pytest.mark.parametrize("p, x, q", [(None, None, None), (5, 0.0, 3), (3, 2.5, 7)])
def test_chande_kroll_against_reference(p, x, q):
    w = random_walk(21, 300)
    got = ChandeKroll(price_ctx(**w)).collect(p, x, q)
    want = chande_kroll_reference(w, p or 10, 1.0 if x is None else x, q or 9)
    assert same_values(got, want)
    if p is None:
        assert same_values(got[:9], [(NAN, NAN)] * 9) and not math.isnan(got[9][0])


# ---- choppiness index ----

def choppiness_reference(w, n):
    tr = true_ranges(w["high"], w["low"], w["close"])
    out = []
    for i in range(len(tr)):
        if i + 1 < n:
            out.append(NAN)
            continue
        s = sum(tr[i + 1 - n:i + 1])
        r = s / (max(w["high"][i + 1 - n:i + 1]) - min(w["low"][i + 1 - n:i + 1]))
        out.append((100.0 * math.log10(r)) / math.log10(n))
    return out


@pytest.mark.parametrize("length", [None, 2, 30])
def test_choppiness_against_reference(length):
    w = random_walk(22, 300)
    got = Choppiness(price_ctx(**w)).collect(length)
    assert same_values(got, choppiness_reference(w, length or 14), rel=1e-9)


@pytest.mark.parametrize(
    "bars, length, expected",
    [
        # log10(1) is 0: a ratio of 1 (no gap) gives 0 / 0, a gap an infinity.
        ({"high": [2, 5], "low": [1, 4], "close": [1.5, 4.5]}, 1, [NAN, INF]),
        # High equals low over the window but the closes jump: positive ranges
        # over a zero span.
        ({"high": [10, 10, 10], "low": [10, 10, 10], "close": [12, 12, 12]}, 2, [NAN, INF, INF]),
        ({"high": [10, 10, 10], "low": [10, 10, 10], "close": [10, 10, 10]}, 2, [NAN, NAN, NAN]),
    ],
)
def test_choppiness_degenerate_windows(bars, length, expected):
    assert same_values(Choppiness(price_ctx(**bars)).collect(length), expected)


def test_choppiness_scales_the_logarithm_before_dividing():
    # True ranges 2 and 12 - 9.7 over a span of 12 - 9; the last bit shows
    # whether 100 * log10(r) is formed before the division by log10(n).
    bars = {"high": [11, 12], "low": [9, 9.7], "close": [10, 11]}
    r = (2.0 + (12 - 9.7)) / (12 - 9)
    assert same_values(Choppiness(price_ctx(**bars)).collect(2), [NAN, (100.0 * math.log10(r)) / math.log10(2.0)])


# ---- vortex indicator ----

def vortex_reference(w, n):
    high, low = w["high"], w["low"]
    tr = true_ranges(high, low, w["close"])
    out = []
    for i in range(len(high)):
        if i < n:
            out.append((NAN, NAN))
            continue
        up = sum(abs(high[j] - low[j - 1]) for j in range(i + 1 - n, i + 1))
        down = sum(abs(low[j] - high[j - 1]) for j in range(i + 1 - n, i + 1))
        t = sum(tr[i + 1 - n:i + 1])
        out.append((up / t, down / t))
    return out


@pytest.mark.parametrize("length", [None, 1, 25])
def test_vortex_against_reference(length):
    w = random_walk(23, 300)
    got = Vortex(price_ctx(**w)).collect(length)
    assert same_values(got, vortex_reference(w, length or 14), rel=1e-9)


def test_second_next_on_one_bar_counts_as_a_further_bar():
    w = random_walk(24, 20)
    ctx = price_ctx(**w)
    twice = Vortex(ctx)
    ctx.next()
    got = [twice.next(2) for _ in range(3)]
    # The third evaluation of bar 0 is the first whose movement sum has seen
    # two numbers.
    assert math.isnan(got[1][0]) and not math.isnan(got[2][0])

