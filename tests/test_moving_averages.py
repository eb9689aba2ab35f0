"""The moving averages on hand-checked tables: warm-up, NaN inputs, length edges."""

import math
import random

import pytest

from mivra_content import _lib

from conftest import least_cpu_seconds, price_ctx, src_ctx

nan = math.nan
I64_MAX, I64_MIN = 2**63 - 1, -(2**63)

SMA = _lib.Incr_fn_sma_82fb46
EMA = _lib.Incr_fn_ema_53239c
RMA = _lib.Incr_fn_rma_5818ad
WMA = _lib.Incr_fn_wma_270cca
LWMA = _lib.Incr_fn_lwma_5194e4
HMA = _lib.Incr_fn_hma_c0f73e
VWMA = _lib.Incr_fn_vwma_e07bdf
SWMA = _lib.Incr_fn_swma_d3ed03
WITH_LENGTH = [SMA, EMA, RMA, WMA, LWMA, HMA, VWMA]


def collect(cls, xs, *args, ctx=None):
    return cls(ctx or src_ctx(len(xs))).collect(xs, *args)


def same(got, expected):
    assert len(got) == len(expected)
    for g, e in zip(got, expected):
        assert (math.isnan(g) and math.isnan(e)) or g == e, (got, expected)


@pytest.mark.parametrize("cls,xs,length,expected", [
    (SMA, [1, 2, 3, 4, 5], 3, [nan, nan, 2.0, 3.0, 4.0]),
    # The count of non-NaN inputs opens the gate; a NaN inside the window counts as 0.
    (SMA, [1, nan, 2, 3, 4], 3, [nan, nan, nan, 5.0 / 3.0, 3.0]),
    (SMA, [1, 2, 3], 0, [nan, nan, nan]),
    # A negative length never drops a value: the running total over the negative length.
    (SMA, [1, 2, nan, 3], -1, [-1.0, -3.0, -3.0, -6.0]),
    (SMA, [1, 2, 3], -2, [-0.5, -1.5, -3.0]),
    (EMA, [1, 2, 3, 4, 5], 3, [nan, nan, 2.0, 3.0, 4.0]),
    # A NaN breaks the recursion; the next seed starts from the stale seed sum 6
    # of the third input: (6 + 6 - 3) / 3, and the recursion resumes from it.
    (EMA, [1, 2, 3, 4, nan, 6, 8], 3, [nan, nan, 2.0, 3.0, nan, 3.0, 5.5]),
    # NaN during the warm-up delays the first number until 3 numbers were seen.
    (EMA, [nan, 3, 6, 9, 1], 3, [nan, nan, nan, 6.0, 3.5]),
    (EMA, [1, 2, 3], 0, [nan, nan, nan]),
    (RMA, [1, 2, 3, 4, 5], 3, [nan, nan, 2.0, 2.666666666666667, 3.4444444444444446]),
    (RMA, [2, 4, 6], 2, [nan, 3.0, 4.5]),
    (RMA, [1, 2, 3], 0, [nan, nan, nan]),
    (WMA, [1, 2, 3], 3, [nan, nan, 42 / 18]),
    (WMA, [1, nan, 3, 4, 5], 3, [nan, nan, nan, nan, (9 * 5 + 6 * 4 + 3 * 3) / 18]),
    (WMA, [1, 2, 3], 1, [1.0, 2.0, 3.0]),
    (WMA, [1, 2, 3], 0, [nan, nan, nan]),
    (WMA, [1, 2, 3], -1, [nan, nan, nan]),
    (LWMA, [1, 2, 3], 3, [nan, nan, 42 / 18]),
    (LWMA, [1, nan, 3, 4, 5], 3, [nan, nan, nan, nan, (9 * 5 + 6 * 4 + 3 * 3) / 18]),
    (LWMA, [1, 2, 3], 0, [nan, nan, nan]),
    # Half length 2 and square-root length 2: the first number on the 5th
    # evaluation; on a straight line the Hull average is the line itself.
    (HMA, [1, 2, 3, 4, 5, 6], 4, [nan, nan, nan, nan, 5.0, 6.0]),
    (HMA, [1, 2, 3, 4], 1, [nan] * 4),
    (HMA, [1, 2, 3, 4], 0, [nan] * 4),
    (HMA, [1, 2, 3, 4], -3, [nan] * 4),
    (SWMA, [1, 2, 3, 4, 8], None, [nan, nan, nan, 2.5, ((2 / 6 + 6 / 6) + 8 / 6) + 8 / 6]),
    (SWMA, [1, 2, nan, 4, 5, 6, 7], None, [nan] * 6 + [((4 / 6 + 10 / 6) + 12 / 6) + 7 / 6]),
])
def test_average_tables(cls, xs, length, expected):
    xs = [float(x) for x in xs]
    got = collect(cls, xs) if length is None else collect(cls, xs, length)
    same(got, expected)


def test_vwma_weights_by_the_bar_volume():
    # A NaN volume makes that bar's product NaN; both sums take it as 0.
    ctx = price_ctx(close=[1.0, 1.0, 1.0], volume=[1.0, 3.0, nan])
    same(VWMA(ctx).collect([10.0, 20.0, 30.0], 2), [nan, 17.5, 20.0])
    # A zero volume average divides as floating point does.
    ctx = price_ctx(close=[1.0, 1.0], volume=[0.0, 0.0])
    same(VWMA(ctx).collect([10.0, 20.0], 2), [nan, nan])
    got = VWMA(price_ctx(close=[1.0, 1.0], volume=[1.0, -1.0])).collect([10.0, 20.0], 2)
    assert math.isnan(got[0]) and got[1] == -math.inf


@pytest.mark.parametrize("cls", WITH_LENGTH)
def test_omitted_or_none_length_is_14(cls):
    xs = [float((i * 7) % 11) for i in range(40)]
    ctx = price_ctx(close=xs, volume=[1.0 + i % 3 for i in range(40)])
    default = cls(ctx).collect(xs)
    ctx = price_ctx(close=xs, volume=[1.0 + i % 3 for i in range(40)])
    none = cls(ctx).collect(xs, None)
    ctx = price_ctx(close=xs, volume=[1.0 + i % 3 for i in range(40)])
    fourteen = cls(ctx).collect(xs, 14)
    same(default, fourteen)
    same(none, fourteen)
    assert not all(math.isnan(v) for v in fourteen)


@pytest.mark.parametrize("cls", WITH_LENGTH + [SWMA])
def test_omitted_source_is_nan_every_bar(cls):
    assert all(math.isnan(v) for v in cls(src_ctx(20)).collect())


@pytest.mark.parametrize("cls", WITH_LENGTH)
@pytest.mark.parametrize("length", [I64_MAX, 2**62, I64_MIN])
def test_extreme_lengths_answer_at_once(cls, length):
    # No loop follows a length beyond the history held, and no weight or
    # offset computed from it overflows.
    xs = [float(i) for i in range(200)]
    got = collect(cls, xs, length, ctx=price_ctx(close=xs, volume=[1.0] * 200))
    assert least_cpu_seconds(lambda: collect(cls, xs, length, ctx=price_ctx(close=xs, volume=[1.0] * 200))) < 1.0
    if length > 0 or cls in (WMA, LWMA, HMA):
        assert all(math.isnan(v) for v in got)
    else:
        # A negative length keeps every gate open and drops no value.
        lf = float(length)
        alpha = {EMA: 2.0 / (lf + 1.0), RMA: 1.0 / lf}.get(cls)
        total = weighted = 0.0
        prev = nan
        for i, x in enumerate(xs):
            total += x
            weighted += x * 1.0
            if cls is SMA:
                expected = total / lf
            elif cls is VWMA:
                expected = (weighted / lf) / ((i + 1) / lf)
            else:
                expected = x / lf if i == 0 else (1.0 - alpha) * prev + alpha * x
                prev = expected
            assert got[i] == expected


def reference_wma(xs, length):
    """The weighted average by its formula, for the random-data check."""
    out = []
    for t in range(len(xs)):
        if length < 1 or t + 1 < length:
            out.append(nan)
            continue
        wsum = total = 0.0
        for i in range(length):
            w = float(length * length - i * length)
            wsum += w
            total += w * xs[t - i]
        out.append(total / wsum)
    return out


def reference_hma(xs, length):
    half, root = int(0.5 * length), int(math.sqrt(length))
    a, b = reference_wma(xs, half), reference_wma(xs, length)
    diff = [(x + x) - y for x, y in zip(a, b)]
    out = []
    for t in range(len(xs)):
        window = diff[max(0, t - root + 1): t + 1]
        if root < 1 or len(window) < root or any(math.isnan(v) for v in window):
            out.append(nan)
        else:
            out.append(reference_wma(window, root)[-1])
    return out


@pytest.mark.parametrize("length", [1, 2, 3, 9, 14])
def test_weighted_averages_match_their_formula_on_random_data(length):
    rnd = random.Random(length)
    xs = [rnd.uniform(-50.0, 150.0) for _ in range(120)]
    same(collect(WMA, xs, length), reference_wma(xs, length))
    same(collect(LWMA, xs, length), reference_wma(xs, length))
    same(collect(HMA, xs, length), reference_hma(xs, length))


def test_every_evaluation_counts_even_on_one_bar():
    # Look-backs count evaluations: three next calls on one bar fill a window of 3.
    for cls in (SMA, EMA):
        obj = cls(src_ctx(1))
        same([obj.next(x, 3) for x in (1.0, 2.0, 3.0, 4.0)], [nan, nan, 2.0, 3.0])
