"""Calls of the composite averages and oscillators: options omitted, None or
given as their default give the same results; lengths at both ends of the
integer range answer at once; and, for the two classes that need more bars to
warm up than the sweep over every class gives them, `next` on each bar gives
what `collect` gives past their warm-up."""

import math
import random

import pytest

from conftest import price_ctx
from mivra_content import _lib
from plain_averages import NAN, same

# class, keyword of the source (None: no source), the options and their defaults
CLASSES = [
    ("Incr_fn_dema_d8effb", "_13722_src", {"_13723_length": 9}),
    ("Incr_fn_tema_88ccbc", "_13747_src", {"_13748_length": 9}),
    ("Incr_fn_fwma_43795e", "_13732_src", {"_13733_length": 14}),
    ("Incr_fn_macd_798285", "_13602_src", {"_13603_short_length": 12, "_13604_long_length": 26}),
    ("Incr_fn_price_oscillator_b8c6b0", "_13607_src", {"_13608_short_length": 12, "_13609_long_length": 26}),
    ("Incr_fn_absolute_price_oscillator_557682", "_13685_src", {"_13686_fast_length": 12, "_13687_slow_length": 26}),
    ("Incr_fn_volume_oscillator_c497f9", None, {"_13648_short_length": 5, "_13649_long_length": 10}),
    ("Incr_fn_trix_1fbc9a", "_13711_src", {"_13712_length": 18}),
    ("Incr_fn_true_strength_index_e24fd6", "_13714_src", {"_13715_long_length": 25, "_13716_short_length": 13}),
    ("Incr_fn_elder_force_index_340870", None, {"_13745_length": 13}),
    ("Incr_fn_momentum_b9cb40", "_13708_src", {"_13709_length": 10}),
    ("Incr_fn_know_sure_thing_90439c", "_13691_src", {
        "_13692_roc_length1": 10, "_13693_roc_length2": 15, "_13694_roc_length3": 20, "_13695_roc_length4": 30,
        "_13696_sma_length1": 10, "_13697_sma_length2": 10, "_13698_sma_length3": 10, "_13699_sma_length4": 15,
        "_13700_sig_length": 9}),
    ("Incr_fn_coppock_curve_6330df", "_13591_src", {
        "_13592_wma_length": 10, "_13593_long_roc_length": 14, "_13594_short_roc_length": 11}),
    ("Incr_fn_detrended_price_oscillator_d8c089", None, {"_13673_length": 21, "_13674_centered": False}),
    ("Incr_fn_awesome_oscillator_438224", "_13526_src", {"_13527_slow_length": 5, "_13528_fast_length": 34}),
    ("Incr_fn_bull_bear_power_8787cd", None, {"_13679_length": 13}),
    ("Incr_fn_balance_of_power_c4d1bb", None, {}),
    ("Incr_fn_relative_vigor_index_8bc49d", None, {"_13614_length": 14}),
]
IDS = [name for name, _, _ in CLASSES]

N = 90


def walk(seed, nan_at):
    rng = random.Random(seed)
    xs, x = [], 100.0
    for _ in range(N):
        x += rng.uniform(-2.0, 2.0)
        xs.append(x)
    xs[nan_at] = NAN
    return xs


CLOSE = walk(1, 70)
SRC = walk(2, 75)


def bars():
    """Prices that warm every default up, with a NaN close after that."""
    opens = [c - 0.5 if c == c else 100.0 for c in CLOSE]
    highs = [max(o, c if c == c else o) + 1.0 for o, c in zip(opens, CLOSE)]
    lows = [min(o, c if c == c else o) - 1.0 for o, c in zip(opens, CLOSE)]
    volumes = [1000.0 + 10.0 * (i % 7) for i in range(N)]
    return price_ctx(open=opens, high=highs, low=lows, close=CLOSE, volume=volumes)


def source_args(src_kw):
    return {} if src_kw is None else {src_kw: SRC}


@pytest.mark.parametrize("name, src_kw, defaults", CLASSES, ids=IDS)
def test_options_omitted_none_or_default_agree(name, src_kw, defaults):
    cls = getattr(_lib, name)
    want = cls(bars()).collect(**source_args(src_kw))
    assert len(want) == N and any(not math.isnan(v if isinstance(v, float) else v[0]) for v in want)
    same(cls(bars()).collect(**source_args(src_kw), **{k: None for k in defaults}), want)
    same(cls(bars()).collect(**source_args(src_kw), **defaults), want)


@pytest.mark.parametrize("name, src_kw", [("Incr_fn_trix_1fbc9a", "_13711_src"),
                                          ("Incr_fn_know_sure_thing_90439c", "_13691_src")])
def test_next_on_each_bar_equals_collect_past_a_long_warm_up(name, src_kw):
    cls = getattr(_lib, name)
    want = cls(bars()).collect(**source_args(src_kw))
    ctx = bars()
    obj = cls(ctx)
    got = []
    for i in range(N):
        ctx.next()
        got.append(obj.next(**({} if src_kw is None else {src_kw: SRC[i]})))
    same(got, want)


def integer_options(defaults):
    return [k for k, v in defaults.items() if type(v) is int]


@pytest.mark.parametrize("extreme", [2**63 - 1, -(2**63)])
@pytest.mark.parametrize("name, src_kw, defaults", [c for c in CLASSES if integer_options(c[2])],
                         ids=[c[0] for c in CLASSES if integer_options(c[2])])
def test_lengths_at_the_ends_of_the_integer_range_answer(name, src_kw, defaults, extreme):
    lengths = {k: extreme for k in integer_options(defaults)}
    assert len(getattr(_lib, name)(bars()).collect(**source_args(src_kw), **lengths)) == N
