"""Parameters of every composite class: omitted and None options take the
class's defaults, and any signed 64-bit length answers at once (0 and negative
lengths give what their rules give; a window that can never fill, up to the
largest length, where a window one bar longer cannot even be named, gives NaN
without a scan or an overflow)."""

import math

import pytest

from conftest import price_ctx, random_walk, same_values
from mivra_content import _lib

L = _lib
SRC = "src"  # the bars' closes: one float per bar in next, the list in collect
N = "n"  # the length under test

# Each length parameter of a class appears as N in at least one row.
CALLS = [
    (L.Incr_fn_supertrend_7d01bc, [SRC, 2.0, N]),
    (L.Incr_fn_chande_kroll_stop_5f6db9, [N, 1.5, N]),
    (L.Incr_fn_chande_kroll_stop_5f6db9, [3, 1.0, N]),
    (L.Incr_fn_choppiness_index_7f17e8, [N]),
    (L.Incr_fn_vortex_indicator_f9b896, [N]),
    (L.Incr_fn_aroon_b4cef9, [N]),
    (L.Incr_fn_donchian_channel_dfac29, [SRC, N]),
    (L.Incr_fn_williams_pct_r_cef64e, [SRC, N]),
    (L.Incr_fn_stochastic_rsi_f6ac68, [SRC, N, N, N, N]),
    (L.Incr_fn_stochastic_rsi_f6ac68, [SRC, 3, 2, N, 2]),
    (L.Incr_fn_connors_rsi_5556e3, [SRC, N, N, N]),
    (L.Incr_fn_connors_rsi_5556e3, [SRC, 2, 2, N]),
    (L.Incr_fn_ultimate_oscillator_6bc288, [N, N, N]),
    (L.Incr_fn_ultimate_oscillator_6bc288, [2, 3, N]),
    (L.Incr_fn_bollinger_bands_e291c1, [SRC, N, 1.5]),
    (L.Incr_fn_bollinger_bands_width_f15443, [SRC, N]),
    (L.Incr_fn_bollinger_bands_pct_b_cc2b63, [SRC, N]),
    (L.Incr_fn_relative_volatility_index_740004, [SRC, N]),
    (L.Incr_fn_money_flow_index_861f02, [SRC, N]),
    (L.Incr_fn_chaikin_money_flow_99d5bb, [N]),
    (L.Incr_fn_ease_of_movement_7dd07c, [N, 5000]),
    (L.Incr_fn_advance_decline_ratio_438880, [N]),
]


def args_for(shape, n, src):
    return [src if a is SRC else n if a is N else a for a in shape]


def floats_of(results):
    return [x for r in results for x in (r if isinstance(r, tuple) else (r,)) if isinstance(x, float)]


@pytest.mark.parametrize("length", [0, -1, -(2**63), 2**62, 2**63 - 1])
@pytest.mark.parametrize("make, shape", CALLS)
def test_any_length_answers(make, shape, length):
    w = random_walk(60, 30)
    got = make(price_ctx(**w)).collect(*args_for(shape, length, w["close"]))
    assert len(got) == 30
    if length >= 2**62:
        # Supertrend reports its first bar's trailing band, 0.0, before any
        # average exists.
        skip = 1 if make is L.Incr_fn_supertrend_7d01bc else 0
        assert all(math.isnan(x) for x in floats_of(got[skip:]))



# (class, number of series inputs in front, the defaults of its options)
DEFAULTS = [
    (L.Incr_fn_chande_kroll_stop_5f6db9, 0, (10, 1.0, 9)),
    (L.Incr_fn_choppiness_index_7f17e8, 0, (14,)),
    (L.Incr_fn_vortex_indicator_f9b896, 0, (14,)),
    (L.Incr_fn_aroon_b4cef9, 0, (14,)),
    (L.Incr_fn_donchian_channel_dfac29, 1, (20,)),
    (L.Incr_fn_williams_pct_r_cef64e, 1, (14,)),
    (L.Incr_fn_stochastic_rsi_f6ac68, 1, (14, 14, 3, 3)),
    (L.Incr_fn_connors_rsi_5556e3, 1, (3, 2, 100)),
    (L.Incr_fn_ultimate_oscillator_6bc288, 0, (7, 14, 28)),
    (L.Incr_fn_bollinger_bands_e291c1, 1, (20, 2.0)),
    (L.Incr_fn_bollinger_bands_width_f15443, 1, (20, 2.0)),
    (L.Incr_fn_bollinger_bands_pct_b_cc2b63, 1, (20, 2.0)),
    (L.Incr_fn_relative_volatility_index_740004, 1, (14,)),
    (L.Incr_fn_money_flow_index_861f02, 1, (14,)),
    (L.Incr_fn_chaikin_money_flow_99d5bb, 0, (20,)),
    (L.Incr_fn_ease_of_movement_7dd07c, 0, (14, 10000)),
    (L.Incr_fn_advance_decline_ratio_438880, 0, (9,)),
]


@pytest.mark.parametrize("make, series, defaults", DEFAULTS)
def test_omitted_and_none_options_take_the_defaults(make, series, defaults):
    w = random_walk(62, 150)
    front = [w["close"]] * series
    explicit = make(price_ctx(**w)).collect(*front, *defaults)
    assert any(not math.isnan(x) for x in floats_of(explicit))
    assert same_values(make(price_ctx(**w)).collect(*front), explicit)
    assert same_values(make(price_ctx(**w)).collect(*front, *[None] * len(defaults)), explicit)
