"""Bollinger bands, their width and %b, and the relative volatility index."""

import math

import pytest

from conftest import price_ctx, random_walk, rolling_sum, same_values
from mivra_content import _lib

NAN = math.nan
Bands = _lib.Incr_fn_bollinger_bands_e291c1
Width = _lib.Incr_fn_bollinger_bands_width_f15443
PctB = _lib.Incr_fn_bollinger_bands_pct_b_cc2b63
Rvi = _lib.Incr_fn_relative_volatility_index_740004


def run(cls, src, *args):
    return cls(price_ctx(close=src)).collect(src, *args)


# ---- Bollinger ----

def bollinger_reference(src, n, mult):
    """Bands with the population deviation; NaN until the window is full and
    while it holds a NaN."""
    out = []
    for i in range(len(src)):
        window = src[max(0, i + 1 - n):i + 1]
        if i + 1 < n or any(math.isnan(x) for x in window):
            out.append((NAN, NAN, NAN))
            continue
        basis = math.fsum(window) / n
        sd = math.sqrt(math.fsum((x - basis) ** 2 for x in window) / n)
        out.append((basis + mult * sd, basis - mult * sd, basis))
    return out


@pytest.mark.parametrize("length, mult", [(None, None), (5, 1.5), (50, -1.0), (2, 0)])
def test_bollinger_classes_against_reference(length, mult):
    src = random_walk(41, 300, nan_every=61)["close"]
    want = bollinger_reference(src, length or 20, 2.0 if mult is None else mult)
    assert same_values(run(Bands, src, length, mult), [(u, lo) for u, lo, _ in want], rel=1e-9)
    assert same_values(run(Width, src, length, mult), [100.0 * ((u - lo) / b) for u, lo, b in want], rel=1e-7)
    pct_b = [(x - lo) / (u - lo) if u != lo else NAN for x, (u, lo, _) in zip(src, want)]
    assert same_values(run(PctB, src, length, mult), pct_b, rel=1e-7)


def test_bollinger_warm_up_with_defaults():
    src = [float(i % 7) for i in range(25)]
    for cls, nan in ((Bands, (NAN, NAN)), (Width, NAN), (PctB, NAN)):
        got = run(cls, src)
        assert same_values(got[:19], [nan] * 19)
        assert not math.isnan(got[19] if cls is not Bands else got[19][0])


def test_bollinger_deviation_is_the_true_one_for_tiny_moves():
    # Every value lies 1e-5 from the mean: the bands lie 2e-5 around it.
    src = [1.0, 1.00002] * 10
    upper, lower = run(Bands, src)[-1]
    assert upper - 1.00001 == pytest.approx(2e-5, rel=1e-6)
    assert 1.00001 - lower == pytest.approx(2e-5, rel=1e-6)


@pytest.mark.parametrize(
    "src, bands, width, pct_b",
    [
        ([5.0] * 20, (5.0, 5.0), 0.0, NAN),  # no deviation: %b is 0 / 0
        ([0.0] * 20, (0.0, 0.0), NAN, NAN),  # zero basis
    ],
)
def test_bollinger_flat_windows(src, bands, width, pct_b):
    assert same_values([run(Bands, src)[-1]], [bands])
    assert same_values([run(Width, src)[-1]], [width])
    assert same_values([run(PctB, src)[-1]], [pct_b])


@pytest.mark.parametrize("scale", [1.0, 1e4, 1e6, 1e9])
def test_bollinger_flat_window_after_a_varied_history(scale):
    # The rolling mean of the flat stretch keeps a rounding residue from the
    # varied bars before it; at any price scale that residue is no deviation.
    src = [scale * x for x in random_walk(43, 60)["close"]] + [scale * 101.37] * 25
    flat = slice(79, None)  # the bars whose window of 20 holds only the flat price
    assert all(u == lo for u, lo in run(Bands, src)[flat])
    assert run(Width, src)[flat] == [0.0] * 6
    assert same_values(run(PctB, src)[flat], [NAN] * 6)


@pytest.mark.parametrize("scale", [1e-10, 1e-6, 1e6, 1e12])
def test_deviation_rule_is_the_same_at_every_price_scale(scale):
    src = random_walk(44, 200, nan_every=47)["close"]
    scaled = [scale * x for x in src]
    for cls in (Width, Rvi):
        want = run(cls, src)
        assert sum(not math.isnan(x) for x in want) > 100
        assert same_values(run(cls, scaled), want, rel=1e-9), cls.__name__


def test_bollinger_band_positions():
    # Window 1, 3: basis 2, deviation 1.
    assert same_values([run(Bands, [1.0, 3.0], 2, 1.0)[-1]], [(3.0, 1.0)])
    assert same_values([run(Width, [1.0, 3.0], 2, 1.0)[-1]], [100.0])
    assert same_values([run(PctB, [1.0, 3.0], 2, 1.0)[-1]], [1.0])
    assert same_values([run(PctB, [3.0, 1.0], 2, 1.0)[-1]], [0.0])
    assert run(PctB, [3.0, 1.0, 2.0], 3)[-1] == pytest.approx(0.5)
    # A multiplier of 0 collapses the bands onto the basis; a negative one
    # swaps them.
    assert same_values([run(Bands, [1.0, 3.0], 2, 0)[-1]], [(2.0, 2.0)])
    assert same_values([run(Bands, [1.0, 3.0], 2, -1.0)[-1]], [(1.0, 3.0)])
    assert same_values([run(Bands, [1.0, 3.0], 2, NAN)[-1]], [(NAN, NAN)])


def test_bollinger_width_divides_before_scaling():
    # Over 12.5 and 18.3 with a multiplier of 1.7, 100 * ((upper - lower) /
    # basis) and (100 * (upper - lower)) / basis differ in the last bit.
    mean = (12.5 + 18.3) / 2.0
    dev = 1.7 * math.sqrt(((18.3 - mean) * (18.3 - mean) + (12.5 - mean) * (12.5 - mean)) / 2.0)
    upper, lower = mean + dev, mean - dev
    assert same_values(run(Width, [12.5, 18.3], 2, 1.7), [NAN, 100.0 * ((upper - lower) / mean)])


def test_bollinger_nan_inside_the_window():
    got = run(Bands, [1.0, 2.0, NAN, 4.0, 5.0, 6.0], 2, 1.0)
    assert same_values(got, [(NAN, NAN), (2.0, 1.0), (NAN, NAN), (NAN, NAN), (5.0, 4.0), (6.0, 5.0)])


@pytest.mark.parametrize(
    "length, expected",
    [
        (0, [(NAN, NAN)] * 3),
        (1, [(1.0, 1.0), (2.0, 2.0), (3.0, 3.0)]),
        (-3, [(NAN, NAN)] * 3),
        (2**62, [(NAN, NAN)] * 3),
    ],
)
def test_bollinger_lengths(length, expected):
    assert same_values(run(Bands, [1.0, 2.0, 3.0], length), expected)


# ---- relative volatility index ----

def test_rvi_by_hand():
    alpha = 2.0 / 3.0
    up = (1.0 - alpha) * 0.75 + alpha * 0.0
    down = (1.0 - alpha) * 0.0 + alpha * 0.5
    # Bar 1 has no change (both sides get the NaN deviation), bar 2 rises
    # before the deviation is a number, bar 3 seeds both averages (up: mean of
    # 0.5 and 1.0; down: two zeros), bar 4 falls.
    assert same_values(run(Rvi, [1.0, 2.0, 4.0, 3.0], 2), [NAN, NAN, 100.0, 100.0 * (up / (down + up))])


def test_rvi_divides_before_scaling():
    # Length 2 over 7, 9, 4, 3: deviations NaN, 1, 2.5, 0.5. Bar 3 seeds the
    # averages (up: mean of 1 and 0; down: of 0 and 2.5), bar 4 falls. Both
    # results are off by a bit when 100 * up is formed before the division.
    alpha = 2.0 / 3.0
    up = (1.0 - alpha) * 0.5 + alpha * 0.0
    down = (1.0 - alpha) * 1.25 + alpha * 0.5
    assert same_values(run(Rvi, [7.0, 9.0, 4.0, 3.0], 2),
                       [NAN, NAN, 100.0 * (0.5 / (1.25 + 0.5)), 100.0 * (up / (down + up))])


@pytest.mark.parametrize("src, level", [([float(i) for i in range(1, 41)], 100.0), ([float(i) for i in range(40, 0, -1)], 0.0)])
def test_rvi_on_a_one_way_source(src, level):
    got = run(Rvi, src)
    # The deviation needs 14 values, then the side fed by it 14 numbers more.
    assert same_values(got, [NAN] * 26 + [level] * 14)


def seeded_ema(values, n, alpha):
    """Exponential average seeded by the simple average of the first n numbers
    (inputs whose NaNs all come before the recursion starts)."""
    seeds, out, prev = rolling_sum(values, n), [], NAN
    for i, x in enumerate(values):
        prev = (1.0 - alpha) * prev + alpha * x if i + 1 >= n and not math.isnan(prev) else seeds[i] / n
        out.append(prev)
    return out


@pytest.mark.parametrize("length", [None, 5])
def test_rvi_against_reference(length):
    # Rounded prices give flat bars, which count as falling.
    src = [float(round(x)) for x in random_walk(42, 300)["close"]]
    n = length or 14
    sd = [b if math.isnan(b) else (u - b) for u, _, b in bollinger_reference(src, n, 1.0)]
    up_in, down_in = [], []
    for i, c in enumerate(src):
        p = src[i - 1] if i else NAN
        up_in.append(sd[i] if math.isnan(p) or c - p > 0 else 0.0)
        down_in.append(0.0 if p < c else sd[i])
    alpha = 2.0 / (n + 1.0)
    want = [100.0 * (u / (d + u)) if d + u else NAN
            for u, d in zip(seeded_ema(up_in, n, alpha), seeded_ema(down_in, n, alpha))]
    assert same_values(run(Rvi, src, length), want, rel=1e-9)


def test_rvi_length_one_is_nan():
    assert same_values(run(Rvi, [1.0, 3.0, 2.0, 5.0], 1), [NAN] * 4)

