"""One sweep over every indicator class of _lib: construction, a wrong ctx,
foreign threads, argument errors, and `next` after each cursor move equal to
`collect`. Classes are picked up from `__all__`; the keyword kinds are read
from the published text signatures."""

import math
import re
import sys
import weakref

import pytest

import mivra_core as mc
from mivra_content import _lib

from conftest import price_ctx, run_threads

Panic = mc.PanicException
CLASSES = [name for name in _lib.__all__ if name.startswith("Incr_fn_")]
N = 40


def keywords(cls):
    """[(keyword, next marker, collect marker)] from the text signatures."""
    def parse(method):
        sig = getattr(cls, method).__text_signature__
        return re.findall(r"(\w+)=(\.\.\.|None)", sig)
    nxt, col = parse("next"), parse("collect")
    assert [k for k, _ in nxt] == [k for k, _ in col]
    return [(k, m1, m2) for (k, m1), (_, m2) in zip(nxt, col)]


def kind(keyword, next_mark, collect_mark):
    if next_mark == "..." and collect_mark == "...":
        return "plain" if keyword.endswith("_factor") else "series"
    if next_mark == "None" and collect_mark == "...":
        return "bool_series"
    return "optional"


def series_value(k, i):
    # Distinct inputs per keyword with a gap now and then.
    if i % 13 == 7:
        return math.nan
    return 10.0 + math.sin(i * (0.7 + 0.3 * k)) * 5.0 + i * 0.1


def bool_value(i):
    return None if i % 11 == 5 else (i % 3 == 0)


def inputs(cls):
    """Per-bar keyword values for next, and the keyword values for collect."""
    per_bar, whole = [dict() for _ in range(N)], {}
    for k, (name, m1, m2) in enumerate(keywords(cls)):
        what = kind(name, m1, m2)
        if what == "series":
            values = [series_value(k, i) for i in range(N)]
        elif what == "bool_series":
            values = [bool_value(i) for i in range(N)]
        elif what == "plain":
            values = [3.0] * N
        else:
            continue  # left out: the class's default
        for i in range(N):
            per_bar[i][name] = values[i]
        whole[name] = values if what in ("series", "bool_series") else values[0]
    return per_bar, whole


def bars_ctx():
    closes = [100.0 + 10.0 * math.sin(i / 3.0) for i in range(N)]
    return price_ctx(open=[c - 0.5 for c in closes], high=[c + 2.0 + (i % 4) for i, c in enumerate(closes)],
                     low=[c - 2.0 - (i % 3) for i, c in enumerate(closes)], close=closes,
                     volume=[float(100 + 7 * (i % 9)) if i != 20 else math.nan for i in range(N)])


def same(a, b):
    if isinstance(a, tuple) or isinstance(b, tuple):
        return type(a) is type(b) and len(a) == len(b) and all(same(x, y) for x, y in zip(a, b))
    if isinstance(a, float) and isinstance(b, float) and math.isnan(a) and math.isnan(b):
        return True
    return type(a) is type(b) and a == b


REGISTRATION_ORDER = [
    "Incr_fn_accdist_926779", "Incr_fn_cum_fc0d95", "Incr_fn_change_6f2ec2", "Incr_fn_barssince_8bb6c6",
    "Incr_fn_roc_686d9e", "Incr_fn_crossover_496caf", "Incr_fn_crossunder_1c3007", "Incr_fn_cross_fa2f9c",
    "Incr_fn_highestbars_9944b7", "Incr_fn_lowestbars_1251ee", "Incr_fn_highest_515684", "Incr_fn_lowest_4521ed",
    "Incr_fn_swma_d3ed03", "Incr_fn_sma_82fb46", "Incr_fn_ema_53239c", "Incr_fn_rma_5818ad", "Incr_fn_wma_270cca",
    "Incr_fn_lwma_5194e4", "Incr_fn_hma_c0f73e", "Incr_fn_vwma_e07bdf", "Incr_fn_dev_ce1c16", "Incr_fn_tr_db578f",
    "Incr_fn_atr_07a6ea", "Incr_fn_rsi_4f5c15", "Incr_fn_cci_835da6", "Incr_fn_stdev_3e33cf",
    "Incr_fn_aroon_b4cef9", "Incr_fn_supertrend_7d01bc", "Incr_fn_awesome_oscillator_438224",
    "Incr_fn_balance_of_power_c4d1bb", "Incr_fn_bollinger_bands_pct_b_cc2b63",
    "Incr_fn_bollinger_bands_width_f15443", "Incr_fn_bollinger_bands_e291c1", "Incr_fn_chaikin_money_flow_99d5bb",
    "Incr_fn_chande_kroll_stop_5f6db9", "Incr_fn_choppiness_index_7f17e8", "Incr_fn_connors_rsi_5556e3",
    "Incr_fn_coppock_curve_6330df", "Incr_fn_donchian_channel_dfac29", "Incr_fn_macd_798285",
    "Incr_fn_price_oscillator_b8c6b0", "Incr_fn_relative_vigor_index_8bc49d",
    "Incr_fn_relative_volatility_index_740004", "Incr_fn_stochastic_rsi_f6ac68",
    "Incr_fn_ultimate_oscillator_6bc288", "Incr_fn_volume_oscillator_c497f9", "Incr_fn_vortex_indicator_f9b896",
    "Incr_fn_williams_pct_r_cef64e", "Incr_fn_advance_decline_ratio_438880",
    "Incr_fn_detrended_price_oscillator_d8c089", "Incr_fn_bull_bear_power_8787cd",
    "Incr_fn_absolute_price_oscillator_557682", "Incr_fn_know_sure_thing_90439c", "Incr_fn_momentum_b9cb40",
    "Incr_fn_trix_1fbc9a", "Incr_fn_true_strength_index_e24fd6", "Incr_fn_dema_d8effb", "Incr_fn_fwma_43795e",
    "Incr_fn_money_flow_index_861f02", "Incr_fn_ease_of_movement_7dd07c", "Incr_fn_elder_force_index_340870",
    "Incr_fn_tema_88ccbc", "Incr_fn_main_630ec8",
]


def test_all_lists_the_classes_in_their_fixed_order():
    assert _lib.__all__ == ["get_core_version"] + REGISTRATION_ORDER


@pytest.fixture(params=CLASSES)
def cls(request):
    return getattr(_lib, request.param)


def test_type_presents_itself(cls):
    assert cls.__module__ == "builtins"
    assert cls.__text_signature__ == "(ctx)"
    names = [k for k, _, _ in keywords(cls)]
    expected = "($self" + "".join(f", {k}={m}" for k, m, _ in keywords(cls)) + ")"
    assert cls.next.__text_signature__ == expected
    assert len(set(names)) == len(names)
    with pytest.raises(TypeError):
        type("Sub", (cls,), {})
    assert cls.__qualname__ == cls.__name__
    obj = cls(mc.Ctx())
    with pytest.raises(AttributeError):
        obj.anything = 1
    with pytest.raises(TypeError):
        weakref.ref(obj)


def test_construction_needs_a_ctx(cls):
    with pytest.raises(TypeError) as info:
        cls(42)
    assert str(info.value) == "argument 'ctx': 'int' object cannot be converted to 'Ctx'"
    with pytest.raises(TypeError) as info:
        cls()
    assert str(info.value) == f"{cls.__name__}.__new__() missing 1 required positional argument: 'ctx'"
    assert type(cls(ctx=mc.Ctx())) is cls


def test_argument_errors_change_nothing(cls):
    ctx = bars_ctx()
    obj = cls(ctx)
    count = len(keywords(cls))
    extra = [1.0] * (count + 1)
    with pytest.raises(TypeError) as info:
        obj.next(*extra)
    if count:
        assert str(info.value) == (f"{cls.__name__}.next() takes from 0 to {count} positional arguments "
                                   f"but {count + 1} were given")
        with pytest.raises(TypeError) as info:
            obj.collect(bogus=1)
        assert str(info.value) == f"{cls.__name__}.collect() got an unexpected keyword argument 'bogus'"
        # A call that fails on its last argument, given by keyword or by
        # position, converts nothing into the object.
        name = keywords(cls)[-1][0]
        with pytest.raises(TypeError) as info:
            obj.collect(**{name: "text"})
        assert str(info.value).startswith(f"argument '{name}': ")
        with pytest.raises(TypeError) as info:
            obj.next(*first_values(cls), "text")
        assert str(info.value).startswith(f"argument '{name}': ")
    assert ctx.is_initialized is False
    # Nothing was appended: the object still matches a fresh one.
    per_bar, whole = inputs(cls)
    fresh = cls(bars_ctx())
    assert all(same(a, b) for a, b in zip(seq_of(obj.collect(**whole)), seq_of(fresh.collect(**whole))))


def first_values(cls):
    """Valid values for every keyword but the last, by position."""
    per_bar, _ = inputs(cls)
    values = []
    for name, m1, m2 in keywords(cls)[:-1]:
        values.append(per_bar[1].get(name))
    return values


def seq_of(result):
    return result if isinstance(result, list) else []


def test_next_after_each_move_equals_collect(cls):
    per_bar, whole = inputs(cls)
    stepped_ctx = bars_ctx()
    stepped = cls(stepped_ctx)
    by_next = []
    while stepped_ctx.next() is not None:
        by_next.append(stepped.next(**per_bar[stepped_ctx.bar_index]))
    collected = cls(bars_ctx()).collect(**whole)
    if isinstance(collected, dict):  # the main script: next gives None, collect its result
        assert by_next == [None] * N
        return
    assert len(collected) == N
    mismatched = [i for i in range(N) if not same(by_next[i], collected[i])]
    assert mismatched == []


def test_collect_after_next_reads_inputs_at_absolute_bar_indices(cls):
    per_bar, whole = inputs(cls)
    ctx, ref_ctx = bars_ctx(), bars_ctx()
    obj, ref = cls(ctx), cls(ref_ctx)
    for _ in range(5):
        ctx.next()
        ref_ctx.next()
    got = [obj.next(**per_bar[4])]
    rest = obj.collect(**whole)
    expected = [ref.next(**per_bar[4])]
    while ref_ctx.next() is not None:
        expected.append(ref.next(**per_bar[ref_ctx.bar_index]))
    if isinstance(rest, dict):
        return
    assert len(rest) == N - 5
    assert all(same(a, b) for a, b in zip(got + rest, expected))


def test_foreign_threads(cls):
    made = {}

    def make():
        made["ctx"] = mc.Ctx()
        made["obj"] = cls(made["ctx"])

    run_threads(make)
    obj = made.pop("obj")
    with pytest.raises(Panic) as info:
        obj.next()
    assert f"tovo_builder_workspace::{cls.__name__} is unsendable, but sent to another thread" in str(info.value)
    with pytest.raises(Panic):
        obj.collect()
    with pytest.raises(Panic) as info:
        cls(made["ctx"])
    assert "mivra_core::ctx_py::PyCtx is unsendable, but sent to another thread" in str(info.value)

    # Released here, on a thread that is not their own: reported, state left alone.
    ctx = made.pop("ctx")
    seen = []
    old = sys.unraisablehook
    sys.unraisablehook = lambda u: seen.append(u)
    try:
        del obj
        del ctx
    finally:
        sys.unraisablehook = old
    assert [type(u.exc_value) for u in seen] == [RuntimeError, RuntimeError]
    assert str(seen[0].exc_value) == (f"tovo_builder_workspace::{cls.__name__} is unsendable, "
                                      "but is being dropped on another thread")
    assert str(seen[1].exc_value) == "mivra_core::ctx_py::PyCtx is unsendable, but is being dropped on another thread"


def test_next_on_a_cursor_without_bars_fails_and_changes_nothing(cls):
    ohlcv = mc.Ohlcv.from_bars([])
    ctx = mc.Ctx(ohlcv)
    obj = cls(ctx)
    per_bar, whole = inputs(cls)
    with pytest.raises(Panic):
        obj.next(**per_bar[0])
    # Once a bar exists, the first evaluation is the same as a fresh object's.
    ohlcv.push(mc.OhlcvBar(open=1.0, high=2.0, low=0.5, close=1.5, volume=3.0))
    fresh = cls(mc.Ctx(mc.Ohlcv.from_bars([mc.OhlcvBar(open=1.0, high=2.0, low=0.5, close=1.5, volume=3.0)])))
    assert same(obj.next(**per_bar[0]), fresh.next(**per_bar[0]))
