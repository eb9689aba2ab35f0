"""The runtime under the indicator classes: the bar loop, the cursor it
shares, the built-in series as the classes see them, and the main script."""

import math
import re

import pytest

import mivra_core as mc
from mivra_content import _lib

from conftest import price_ctx, src_ctx

nan = math.nan
Panic = mc.PanicException
MAIN = _lib.Incr_fn_main_630ec8
SMA = _lib.Incr_fn_sma_82fb46
EMA = _lib.Incr_fn_ema_53239c
VWMA = _lib.Incr_fn_vwma_e07bdf


# ---- the main script ----

def test_main_collect_walks_every_bar_and_returns_a_fresh_result():
    ctx = src_ctx(10)
    main = MAIN(ctx)
    first = main.collect()
    assert first == {"alerts": [], "locals": {}}
    assert list(first) == ["alerts", "locals"]
    assert ctx.bar_index == 9 and ctx.is_initialized
    second = main.collect()
    assert second == first and second is not first
    assert second["alerts"] is not first["alerts"]
    # Another object on the same cursor finds no bar left.
    assert MAIN(ctx).collect() == {"alerts": [], "locals": {}}
    assert ctx.bar_index == 9


def test_main_next_returns_none_and_never_moves_the_cursor():
    ctx = src_ctx(3)
    main = MAIN(ctx)
    assert main.next() is None and main.next() is None
    assert ctx.is_initialized is False and ctx.bar_index == 0
    # next on a never-moved cursor does not start it: a collect begins at bar 0.
    main.collect()
    assert ctx.bar_index == 2


@pytest.mark.parametrize("call", [lambda m: m.next(1), lambda m: m.collect(None), lambda m: m.next(x=1)])
def test_main_takes_no_arguments(call):
    with pytest.raises(TypeError):
        call(MAIN(src_ctx(1)))


# ---- the bar loop ----
# wma over a length of 1 is its input itself, NaN included: a probe of what
# each evaluation read.

def probe(ctx):
    return _lib.Incr_fn_wma_270cca(ctx)


def test_collect_on_a_fresh_cursor_processes_every_bar_once():
    ctx = src_ctx(3)
    obj = probe(ctx)
    assert obj.collect([1.0, 2.0, 3.0], 1) == [1.0, 2.0, 3.0]
    assert ctx.bar_index == 2 and ctx.is_initialized
    assert obj.collect([1.0, 2.0, 3.0], 1) == []
    assert ctx.bar_index == 2


def test_next_does_not_start_the_cursor_so_collect_sees_bar_0_again():
    ctx = src_ctx(3)
    obj = SMA(ctx)
    assert math.isnan(obj.next(10.0, 2))
    assert ctx.is_initialized is False and ctx.bar_index == 0
    # Four evaluations: 10 (next), then bars 0, 1, 2.
    assert obj.collect([1.0, 2.0, 3.0], 2) == [5.5, 1.5, 2.5]


def test_collect_reads_each_sequence_at_the_absolute_bar_index():
    ctx = src_ctx(5)
    ctx.next()
    ctx.next()
    assert probe(ctx).collect([0.0, 1.0, 2.0, 3.0, 4.0], 1) == [2.0, 3.0, 4.0]


class TwiceList(list):
    """A list subclass whose elements, read through its own protocol, are doubled."""

    def __getitem__(self, i):
        return 2 * list.__getitem__(self, i)

    def __iter__(self):
        return (2 * x for x in list.__iter__(self))


class TwiceTuple(tuple):
    def __getitem__(self, i):
        return 2 * tuple.__getitem__(self, i)

    def __iter__(self):
        return (2 * x for x in tuple.__iter__(self))


@pytest.mark.parametrize("xs,expected", [
    ([7.0], [7.0, nan, nan]),                 # a short sequence: NaN past its end
    ([], [nan, nan, nan]),
    ([1.0, 2.0, 3.0, 4.0, 5.0], [1.0, 2.0, 3.0]),  # extra elements are never read
    ((1, 2.5, True), [1.0, 2.5, 1.0]),        # a tuple; numbers convert to floats
    # Subclasses are read through their own element protocol, not their storage.
    (TwiceList([1.0, 2.0, 3.0]), [2.0, 4.0, 6.0]),
    (TwiceTuple((1.0, 2.0, 3.0)), [2.0, 4.0, 6.0]),
])
def test_sequences_shorter_or_longer_than_the_bars(xs, expected):
    got = probe(src_ctx(3)).collect(xs, 1)
    assert len(got) == 3
    assert all((math.isnan(g) and math.isnan(e)) or g == e for g, e in zip(got, expected))


def test_objects_share_one_cursor():
    ctx = src_ctx(4)
    first, second = probe(ctx), probe(ctx)
    assert first.collect([1.0, 2.0, 3.0, 4.0], 1) == [1.0, 2.0, 3.0, 4.0]
    assert second.collect([1.0, 2.0, 3.0, 4.0], 1) == []
    # next works on the bar where the shared cursor stands and leaves it there.
    assert second.next(9.0, 1) == 9.0
    assert ctx.bar_index == 3


def test_bars_appended_between_calls_are_processed_by_the_next_collect():
    ohlcv = mc.Ohlcv.from_bars([mc.OhlcvBar(close=1.0, volume=1.0)] * 2)
    ctx = mc.Ctx(ohlcv)
    obj = probe(ctx)
    xs = [0.0, 1.0, 2.0, 3.0, 4.0]
    assert obj.collect(xs, 1) == [0.0, 1.0]
    ohlcv.push(mc.OhlcvBar(close=1.0, volume=1.0))
    ohlcv.push(mc.OhlcvBar(close=1.0, volume=1.0))
    assert obj.collect(xs, 1) == [2.0, 3.0]
    assert ctx.bar_index == 3


def test_an_empty_bar_list_leaves_everything_untouched():
    ohlcv = mc.Ohlcv.from_bars([])
    ctx = mc.Ctx(ohlcv)
    obj = SMA(ctx)
    assert obj.collect([1.0], 2) == []
    with pytest.raises(Panic):
        obj.next(1.0, 2)
    assert ctx.is_initialized is False and ctx.bar_index == 0
    ohlcv.push(mc.OhlcvBar(close=1.0, volume=1.0))
    # Neither failed call added an evaluation: the window of 2 is still empty.
    assert math.isnan(obj.next(4.0, 2))
    assert obj.next(6.0, 2) == 5.0


def test_repeated_next_on_one_bar_counts_every_evaluation():
    ctx = src_ctx(1)
    ctx.next()
    obj = EMA(ctx)
    got = [obj.next(x, 2) for x in (2.0, 4.0, 6.0)]
    assert math.isnan(got[0]) and got[1:] == [3.0, 5.0]
    assert ctx.bar_index == 0


def test_a_long_run_keeps_every_element_of_its_series():
    # Long enough for the storage of a series to be faulted in ahead in
    # stretches and to grow twice after that; the window reaches back over
    # most of the run. Whole numbers keep every partial sum exact.
    n, length = 600_000, 450_000
    xs = [float(i) for i in range(n)]
    got = SMA(src_ctx(n)).collect(xs, length)
    assert all(math.isnan(v) for v in got[:length - 1])
    mismatched = [t for t in range(length - 1, n)
                  if got[t] != float(t * (t + 1) // 2 - (t - length) * (t - length + 1) // 2) / length]
    assert mismatched == []


def test_vwma_reads_the_built_in_volume_of_each_bar_it_processes():
    # Volumes 1, 3, 5 on three bars; a next before the collect reads bar 0's volume.
    ctx = price_ctx(close=[1.0] * 3, volume=[1.0, 3.0, 5.0])
    obj = VWMA(ctx)
    assert math.isnan(obj.next(10.0, 2))
    # Evaluations: (10, v1), then bars 0, 1, 2 with (20, v1), (30, v3), (40, v5).
    assert obj.collect([20.0, 30.0, 40.0], 2) == [15.0, (20 + 90) / 4, (90 + 200) / 8]


# ---- binding messages, seen through a real class ----

@pytest.mark.parametrize("call,exc,message", [
    (lambda e: e.next(1.0, 2, 3), TypeError,
     "Incr_fn_ema_53239c.next() takes from 0 to 2 positional arguments but 3 were given"),
    (lambda e: e.collect([], 2, 3, 4), TypeError,
     "Incr_fn_ema_53239c.collect() takes from 0 to 2 positional arguments but 4 were given"),
    (lambda e: e.next(1.0, length=3), TypeError,
     "Incr_fn_ema_53239c.next() got an unexpected keyword argument 'length'"),
    (lambda e: e.next(1.0, _13485_src=2.0), TypeError,
     "Incr_fn_ema_53239c.next() got multiple values for argument '_13485_src'"),
    (lambda e: e.next(None), TypeError, "argument '_13485_src': must be real number, not NoneType"),
    (lambda e: e.next("1"), TypeError, "argument '_13485_src': must be real number, not str"),
    (lambda e: e.next(1.0, 3.0), TypeError,
     "argument '_13486_length': 'float' object cannot be interpreted as an integer"),
    (lambda e: e.collect("123"), TypeError, "argument '_13485_src': Can't extract `str` to `Vec`"),
    (lambda e: e.collect(5), TypeError, "argument '_13485_src': 'int' object cannot be converted to 'Sequence'"),
    (lambda e: e.collect(None), TypeError,
     "argument '_13485_src': 'NoneType' object cannot be converted to 'Sequence'"),
    (lambda e: e.collect([1.0, "x"]), TypeError, "argument '_13485_src': must be real number, not str"),
    (lambda e: e.collect([1.0], "14"), TypeError,
     "argument '_13486_length': 'str' object cannot be interpreted as an integer"),
    (lambda e: e.next(1.0, 2**63), OverflowError, None),
    (lambda e: e.collect([1.0], -(2**63) - 1), OverflowError, None),
])
def test_binding_messages(call, exc, message):
    ctx = src_ctx(3)
    ema = EMA(ctx)
    with pytest.raises(exc) as info:
        call(ema)
    if message is None:
        assert "argument" not in str(info.value)
    else:
        assert str(info.value) == message
    if exc is TypeError and str(info.value).startswith("argument"):
        assert isinstance(info.value.__cause__, TypeError)
        assert str(info.value).endswith(str(info.value.__cause__))
    assert ctx.is_initialized is False
    # Nothing was evaluated: the window of 2 starts on the next call.
    assert math.isnan(ema.next(1.0, 2)) and ema.next(3.0, 2) == 2.0


def test_accepted_conversions():
    np = pytest.importorskip("numpy")

    class Index:
        def __index__(self):
            return 2

    class Real:
        def __float__(self):
            return 4.0

    ema = EMA(src_ctx(3))
    assert math.isnan(ema.next(True, Index()))  # True is 1.0
    assert ema.next(Real(), 2) == 2.5
    assert ema.next(np.float64(6.0), np.int64(2)) == (1.0 - 2.0 / 3.0) * 2.5 + (2.0 / 3.0) * 6.0
    got = probe(src_ctx(4)).collect(np.array([1.0, 2.0, 3.0]), 1)
    assert got[:3] == [1.0, 2.0, 3.0] and math.isnan(got[3])
    assert probe(src_ctx(3)).collect(range(3), 1) == [0.0, 1.0, 2.0]


# ---- boolean conversions: True and False, and numpy's booleans through __bool__ ----

STDEV = _lib.Incr_fn_stdev_3e33cf
BARSSINCE = _lib.Incr_fn_barssince_8bb6c6

NumpyLikeWithoutBool = type("bool_", (), {"__module__": "numpy"})
NumpyLikeWrongBool = type("bool", (), {"__module__": "numpy", "__bool__": lambda self: 1})
NotNumpy = type("bool_", (), {"__module__": "elsewhere", "__bool__": lambda self: True})


def stdev_of_1_2_3(biased):
    return STDEV(src_ctx(3)).collect([1.0, 2.0, 3.0], 3, biased)[-1]


def test_optional_booleans_accept_true_false_and_numpy_booleans():
    np = pytest.importorskip("numpy")
    unbiased, biased = stdev_of_1_2_3(False), stdev_of_1_2_3(True)
    assert unbiased == 1.0 and biased == math.sqrt(2.0 / 3.0)
    assert stdev_of_1_2_3(np.bool_(False)) == unbiased
    assert stdev_of_1_2_3(np.bool_(True)) == biased
    assert stdev_of_1_2_3(None) == biased


@pytest.mark.parametrize("value,message", [
    (1, "argument '_13518_biased': 'int' object cannot be converted to 'PyBool'"),
    (0.0, "argument '_13518_biased': 'float' object cannot be converted to 'PyBool'"),
    (NumpyLikeWithoutBool(), "argument '_13518_biased': object of type 'bool_' does not define a '__bool__' conversion"),
    (NumpyLikeWrongBool(), "argument '_13518_biased': 'int' object cannot be converted to 'PyBool'"),
    (NotNumpy(), "argument '_13518_biased': 'bool_' object cannot be converted to 'PyBool'"),
])
def test_optional_booleans_refuse_everything_else(value, message):
    with pytest.raises(TypeError) as info:
        stdev_of_1_2_3(value)
    assert str(info.value) == message


def test_boolean_series_take_numpy_booleans_and_none_per_bar():
    np = pytest.importorskip("numpy")
    ctx = src_ctx(4)
    got = BARSSINCE(ctx).collect([np.bool_(False), True, None, np.bool_(True)])
    reference = BARSSINCE(src_ctx(4)).collect([False, True, None, True])
    assert got == reference
    with pytest.raises(TypeError) as info:
        BARSSINCE(src_ctx(4)).collect([True, 1])
    assert str(info.value) == "argument '_13454_condition': 'int' object cannot be converted to 'PyBool'"
    with pytest.raises(TypeError) as info:
        BARSSINCE(src_ctx(4)).collect(None)
    assert str(info.value) == "argument '_13454_condition': 'NoneType' object cannot be converted to 'Sequence'"
    assert BARSSINCE(src_ctx(1)).next(np.bool_(True)) == BARSSINCE(src_ctx(1)).next(True)


def test_the_object_is_held_for_the_whole_call():
    # A conversion that calls back into the same object finds it taken.
    ema = EMA(src_ctx(3))

    class Reentrant:
        def __float__(self):
            return ema.next(1.0, 2)

    with pytest.raises(RuntimeError, match="^Already borrowed$"):
        ema.next(Reentrant(), 2)
    with pytest.raises(RuntimeError, match="^Already borrowed$"):
        ema.collect([1.0, Reentrant()], 2)
    # Neither call evaluated anything.
    assert math.isnan(ema.next(1.0, 2)) and ema.next(3.0, 2) == 2.0


# ---- the built-in series each class reads ----

def long_window_args(cls, n):
    """Series keywords get a walk, every optional keyword 30: windows far
    deeper than the newest few bars that a class keeps of a series it reads
    only shallowly, so a read declared too shallow panics."""
    args = {}
    marks = [re.findall(r"(\w+)=(\.\.\.|None)", getattr(cls, m).__text_signature__) for m in ("next", "collect")]
    for k, ((name, next_mark), (_, collect_mark)) in enumerate(zip(*marks)):
        if name.endswith("_factor"):
            args[name] = 3.0
        elif collect_mark == "...":
            args[name] = [100.0 + math.sin(i * (0.3 + k)) * 9 if next_mark == "..." else i % 5 == 0 for i in range(n)]
        elif not name.endswith(("_biased", "_centered", "_handle_na")):
            args[name] = 30
    return args

@pytest.mark.parametrize("name", [n for n in _lib.__all__ if n.startswith("Incr_fn_")])
def test_every_class_keeps_the_built_in_series_it_reads_deep_enough(name):
    cls = getattr(_lib, name)
    n = 90
    closes = [100.0 + 10.0 * math.sin(i / 4.0) + i * 0.05 for i in range(n)]
    ctx = price_ctx(open=[c - 0.5 for c in closes], high=[c + 1.0 + i % 3 for i, c in enumerate(closes)],
                    low=[c - 1.0 - i % 4 for i, c in enumerate(closes)], close=closes,
                    volume=[1.0 + i % 7 for i in range(n)])
    args = long_window_args(cls, n)
    collected = cls(ctx).collect(**args)
    ctx.reset()
    obj = cls(ctx)
    stepped = []
    for i in range(n):
        ctx.next()
        stepped.append(obj.next(**{k: v[i] if isinstance(v, list) else v for k, v in args.items()}))
    if isinstance(collected, list):
        assert repr(stepped) == repr(collected)


@pytest.mark.parametrize("enabled", [True, False])
def test_collect_of_tuples_leaves_the_cyclic_collector_as_it_found_it(enabled):
    import gc
    bands = _lib.Incr_fn_bollinger_bands_e291c1(src_ctx(3000))
    was = gc.isenabled()
    try:
        gc.enable() if enabled else gc.disable()
        got = bands.collect([float(i % 7) for i in range(3000)], 3)
        assert gc.isenabled() is enabled
    finally:
        gc.enable() if was else gc.disable()
    assert len(got) == 3000 and all(type(t) is tuple and len(t) == 2 for t in got)
