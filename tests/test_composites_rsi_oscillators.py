"""Stochastic RSI, Connors RSI and ultimate oscillator."""

import math

import pytest

from conftest import fdiv, price_ctx, random_walk, rolling_sum, same_values
from mivra_content import _lib

NAN = math.nan
StochRsi = _lib.Incr_fn_stochastic_rsi_f6ac68
Connors = _lib.Incr_fn_connors_rsi_5556e3
Ultimate = _lib.Incr_fn_ultimate_oscillator_6bc288


def rolling_average(values, n):
    return [s / n for s in rolling_sum(values, n)]


def wilder_rsi(src, n):
    """Wilder's RSI of a series without NaN: first number on bar n."""
    out, up, down = [], NAN, NAN
    for i in range(len(src)):
        if i < n:
            out.append(NAN)
            continue
        gains = [max(src[j] - src[j - 1], 0.0) for j in range(1, i + 1)]
        losses = [max(src[j - 1] - src[j], 0.0) for j in range(1, i + 1)]
        if i == n:
            up, down = sum(gains[:n]) / n, sum(losses[:n]) / n
        else:
            up = (1.0 - 1.0 / n) * up + (1.0 / n) * gains[-1]
            down = (1.0 - 1.0 / n) * down + (1.0 / n) * losses[-1]
        out.append(100.0 - 100.0 / (1.0 + fdiv(up, down)))
    return out


def prices(seed, n):
    return random_walk(seed, n)["close"]


# ---- stochastic RSI ----

def stoch_rsi_reference(src, stoch_length, rsi_length, k, d):
    r = wilder_rsi(src, rsi_length)
    st = []
    for i in range(len(src)):
        window = [x for x in r[max(0, i + 1 - stoch_length):i + 1] if not math.isnan(x)]
        if i + 1 < stoch_length or math.isnan(r[i]):
            st.append(NAN)
        else:
            st.append(fdiv(100.0 * (r[i] - min(window)), max(window) - min(window)))
    pct_k = rolling_average(st, k)
    return list(zip(pct_k, rolling_average(pct_k, d)))


@pytest.mark.parametrize("args", [(), (5, 7, 2, 4), (20, 3, 1, 1)])
def test_stochastic_rsi_against_reference(args):
    src = prices(31, 300)
    got = StochRsi(price_ctx(close=src)).collect(src, *args)
    want = stoch_rsi_reference(src, *(args or (14, 14, 3, 3)))
    assert same_values(got, want)


def test_stochastic_rsi_on_a_rising_source_stays_nan():
    src = [float(i) for i in range(60)]
    assert same_values(StochRsi(price_ctx(close=src)).collect(src), [(NAN, NAN)] * 60)


# ---- Connors RSI ----

def streaks(src):
    out, s1 = [], 0
    for i, c in enumerate(src):
        p = src[i - 1] if i else NAN
        if c == p:
            s = 0
        elif p < c:
            s = s1 + 1 if s1 > 0 else 1
        else:
            s = s1 - 1 if s1 < 0 else -1
        out.append(float(s))
        s1 = s
    return out


def connors_reference(src, rsi_length, up_down_length, roc_length, first_bar=0):
    r1 = wilder_rsi(src, rsi_length)
    r2 = wilder_rsi(streaks(src), up_down_length)
    roc = [NAN] + [(100.0 * (src[i] - src[i - 1])) / src[i - 1] for i in range(1, len(src))]
    out = []
    for i in range(len(src)):
        if first_bar + i < roc_length or roc_length < 1 or math.isnan(roc[i]):
            pr = NAN
        else:
            earlier = [roc[i - j] for j in range(1, roc_length + 1) if i - j >= 0]
            pr = 100.0 * sum(1 for x in earlier if x <= roc[i]) / roc_length
        out.append(((r1[i] + r2[i]) + pr) / 3.0)
    return out


def test_streaks_of_the_reference():
    # Guards the reference itself: first value, rise, rise, equal, fall, fall,
    # rise.
    assert streaks([5, 6, 7, 7, 6, 5, 6]) == [-1, 1, 2, 0, -1, -2, 1]


@pytest.mark.parametrize("args", [(), (3, 2, 5), (2, 1, 1), (4, 3, 250)])
def test_connors_rsi_against_reference(args):
    # Rounded prices repeat rates of change, so ties in the percent rank occur.
    src = [round(x) for x in prices(32, 300)]
    got = Connors(price_ctx(close=src)).collect(src, *args)
    want = connors_reference(src, *(args or (3, 2, 100)))
    assert same_values(got, want)
    assert all(math.isnan(x) for x in got[:(args or (3, 2, 100))[2]])


def test_connors_percent_rank_counts_ties_as_below():
    # Rates of change 100, 0, 100: the last one ties with the first, and a
    # tie counts as below, so both earlier ones count over a lookback of 2.
    src = [1.0, 2.0, 2.0, 4.0]
    got = Connors(price_ctx(close=src)).collect(src, 1, 1, 2)
    assert same_values(got, connors_reference(src, 1, 1, 2))
    # by hand: RSI(1) of the price 100, RSI(1) of the streaks (-1, 1, 0, 1)
    # 100, rank: 100 and 0 both at or below 100, so 100.
    assert got[3] == 100.0


def test_connors_rate_of_change_multiplies_before_dividing():
    # (100 * (0.3 - 0.1)) / 0.1 is exactly 200, as is the earlier rise from 1
    # to 3, so the earlier one ties and counts as below; 100 * (0.2 / 0.1)
    # would fall one bit short of it. Rank 2 of 2, both RSIs 100.
    src = [1.0, 3.0, 0.1, 0.3]
    got = Connors(price_ctx(close=src)).collect(src, 1, 1, 2)
    assert same_values(got, connors_reference(src, 1, 1, 2))
    assert got[3] == 100.0


@pytest.mark.parametrize("roc_length", [0, -5])
def test_connors_lookback_below_one_is_nan(roc_length):
    src = prices(33, 30)
    assert all(math.isnan(x) for x in Connors(price_ctx(close=src)).collect(src, 2, 2, roc_length))


def test_connors_gated_by_bar_index_with_missing_values_not_below():
    # An object that starts on bar 10 has no earlier rates of change: with a
    # lookback of 3 the missing ones count as not below, over a divisor of 3.
    src = [float(x) for x in [5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 14, 16, 15]]
    ctx = price_ctx(close=src)
    for _ in range(10):
        ctx.next()
    got = Connors(ctx).collect(src, 1, 1, 3)
    assert same_values(got, connors_reference(src[10:], 1, 1, 3, first_bar=10))
    # bar 11 falls: RSI 0, streak RSI 0, rank 0 of 3; bar 12 rises: RSI 100,
    # streak RSI 100, and of (fall, NaN, missing) only the fall is below.
    assert got[1] == 0.0
    assert got[2] == ((100.0 + 100.0) + 100.0 / 3.0) / 3.0


def test_connors_huge_lookback_answers():
    src = prices(34, 50)
    assert all(math.isnan(x) for x in Connors(price_ctx(close=src)).collect(src, 3, 2, 2**62))


# ---- ultimate oscillator ----

def ultimate_reference(w, lengths):
    high, low, close = w["high"], w["low"], w["close"]
    bp = [NAN] + [close[i] - min(low[i], close[i - 1]) for i in range(1, len(close))]
    tr = [NAN] + [max(high[i], close[i - 1]) - min(low[i], close[i - 1]) for i in range(1, len(close))]
    out = []
    for i in range(len(close)):
        if i < max(lengths):
            out.append(NAN)
            continue
        a = [sum(bp[i + 1 - n:i + 1]) / sum(tr[i + 1 - n:i + 1]) for n in lengths]
        out.append(100.0 * ((4.0 * a[0] + 2.0 * a[1]) + a[2]) / 7.0)
    return out


@pytest.mark.parametrize("lengths", [None, (7, 14, 28), (28, 14, 7), (3, 1, 5)])
def test_ultimate_oscillator_against_reference(lengths):
    w = random_walk(35, 300)
    args = lengths or ()
    got = Ultimate(price_ctx(**w)).collect(*args)
    assert same_values(got, ultimate_reference(w, lengths or (7, 14, 28)), rel=1e-9)
    if lengths is None:
        assert all(math.isnan(x) for x in got[:28]) and not math.isnan(got[28])


def test_ultimate_oscillator_weights_go_by_position():
    w = random_walk(36, 60)
    a = Ultimate(price_ctx(**w)).collect(7, 14, 28)
    b = Ultimate(price_ctx(**w)).collect(28, 14, 7)
    assert a[40] != b[40]


def test_ultimate_oscillator_previous_close_outside_the_bar():
    # Previous close 20 above the current high 12: true range from the low 9
    # up to 20; buying pressure close 10 - low 9.
    w = {"high": [21, 12], "low": [19, 9], "close": [20, 10]}
    a = 1.0 / 11.0
    assert same_values(Ultimate(price_ctx(**w)).collect(1, 1, 1), [NAN, 100.0 * ((4.0 * a + 2.0 * a) + a) / 7.0])


def test_ultimate_oscillator_flat_bars_are_nan():
    flat = [5.0] * 5
    assert same_values(Ultimate(price_ctx(high=flat, low=flat, close=flat)).collect(2, 2, 2), [NAN] * 5)

