"""Every composite answers any signed 64-bit length at once: 0 and negative
lengths give what their rules give, and a window that can never fill (up to
the largest length, where a window one bar longer cannot even be named) gives
NaN without a scan or an overflow."""

import math

import pytest

from conftest import ctx_of, random_walk
from mivra_content import _lib

L = _lib

# (class, call with the length n, the bars' columns w); each length parameter
# of a class appears in at least one call.
CALLS = [
    (L.Incr_fn_supertrend_7d01bc, lambda o, n, w: o.collect(w["close"], 2.0, n)),
    (L.Incr_fn_chande_kroll_stop_5f6db9, lambda o, n, w: o.collect(n, 1.0, n)),
    (L.Incr_fn_chande_kroll_stop_5f6db9, lambda o, n, w: o.collect(3, 1.0, n)),
    (L.Incr_fn_choppiness_index_7f17e8, lambda o, n, w: o.collect(n)),
    (L.Incr_fn_vortex_indicator_f9b896, lambda o, n, w: o.collect(n)),
    (L.Incr_fn_aroon_b4cef9, lambda o, n, w: o.collect(n)),
    (L.Incr_fn_donchian_channel_dfac29, lambda o, n, w: o.collect(w["close"], n)),
    (L.Incr_fn_williams_pct_r_cef64e, lambda o, n, w: o.collect(w["close"], n)),
    (L.Incr_fn_stochastic_rsi_f6ac68, lambda o, n, w: o.collect(w["close"], n, n, n, n)),
    (L.Incr_fn_stochastic_rsi_f6ac68, lambda o, n, w: o.collect(w["close"], 3, 2, n, 2)),
    (L.Incr_fn_connors_rsi_5556e3, lambda o, n, w: o.collect(w["close"], n, n, n)),
    (L.Incr_fn_connors_rsi_5556e3, lambda o, n, w: o.collect(w["close"], 2, 2, n)),
    (L.Incr_fn_ultimate_oscillator_6bc288, lambda o, n, w: o.collect(n, n, n)),
    (L.Incr_fn_ultimate_oscillator_6bc288, lambda o, n, w: o.collect(2, 3, n)),
    (L.Incr_fn_bollinger_bands_e291c1, lambda o, n, w: o.collect(w["close"], n)),
    (L.Incr_fn_bollinger_bands_width_f15443, lambda o, n, w: o.collect(w["close"], n)),
    (L.Incr_fn_bollinger_bands_pct_b_cc2b63, lambda o, n, w: o.collect(w["close"], n)),
    (L.Incr_fn_relative_volatility_index_740004, lambda o, n, w: o.collect(w["close"], n)),
    (L.Incr_fn_money_flow_index_861f02, lambda o, n, w: o.collect(w["close"], n)),
    (L.Incr_fn_chaikin_money_flow_99d5bb, lambda o, n, w: o.collect(n)),
    (L.Incr_fn_ease_of_movement_7dd07c, lambda o, n, w: o.collect(n, 10000)),
    (L.Incr_fn_advance_decline_ratio_438880, lambda o, n, w: o.collect(n)),
]


def floats_of(results):
    return [x for r in results for x in (r if isinstance(r, tuple) else (r,)) if isinstance(x, float)]


@pytest.mark.parametrize("length", [0, -1, -(2**63), 2**62, 2**63 - 1])
@pytest.mark.parametrize("make, call", CALLS)
def test_any_length_answers(make, call, length):
    w = random_walk(60, 30)
    got = call(make(ctx_of(**w)), length, w)
    assert len(got) == 30
    if length >= 2**62:
        # Supertrend reports its first bar's trailing band, 0.0, before any
        # average exists.
        skip = 1 if make is L.Incr_fn_supertrend_7d01bc else 0
        assert all(math.isnan(x) for x in floats_of(got[skip:]))
