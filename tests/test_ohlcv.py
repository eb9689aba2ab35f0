import functools
import gc
import math
import operator
import sys
import threading

import pytest

import mivra_core as mc

from conftest import NAN, THREAD_WAIT, UTC, PlainSeq, at, bar, bar_list, daily_bars, run_threads


def opens(o):
    return o.open


@pytest.fixture
def five():
    return bar_list(5, mc.Timeframe.Hours(1))


# ---- construction ----


def test_empty_list():
    o = mc.Ohlcv()
    assert len(o) == 0 and not o
    assert repr(o.timeframe) == "Unknown"
    assert o.bars == [] and o.open_time == [] and o.close_time == [] and o.volume == []
    assert o[0] is None and o[-1] is None
    assert o.pop() is None and o.shift() is None
    assert len(o.head(5)) == 0 and len(o.tail(5)) == 0
    assert mc.Ohlcv.__text_signature__ == "()"
    with pytest.raises(TypeError):
        mc.Ohlcv(1)
    with pytest.raises(TypeError):
        mc.Ohlcv(bars=[])


@pytest.mark.parametrize("wrap", [list, tuple, PlainSeq], ids=["list", "tuple", "sequence"])
def test_from_bars_accepts_sequences(wrap):
    o = mc.Ohlcv.from_bars(wrap([bar(0), bar(1), bar(2)]))
    assert opens(o) == [0.0, 1.0, 2.0]
    assert repr(o.timeframe) == "Unknown"
    assert len(mc.Ohlcv.from_bars(wrap([]))) == 0


@pytest.mark.parametrize(
    "bars, message",
    [
        ("abc", "argument 'bars': Can't extract `str` to `Vec`"),
        (iter([bar(0)]), "argument 'bars': 'list_iterator' object cannot be converted to 'Sequence'"),
        ((b for b in [bar(0)]), "argument 'bars': 'generator' object cannot be converted to 'Sequence'"),
        (5, "argument 'bars': 'int' object cannot be converted to 'Sequence'"),
        ([bar(0), 1], "argument 'bars': 'int' object cannot be converted to 'OhlcvBar'"),
        ((bar(0), mc.Ohlcv()), "argument 'bars': 'Ohlcv' object cannot be converted to 'OhlcvBar'"),
        (PlainSeq([bar(0), None]), "argument 'bars': 'NoneType' object cannot be converted to 'OhlcvBar'"),
    ],
)
def test_bars_argument_errors(bars, message):
    with pytest.raises(TypeError) as info:
        mc.Ohlcv.from_bars(bars)
    assert str(info.value) == message
    o = mc.Ohlcv.from_bars([bar(7)])
    with pytest.raises(TypeError) as info:
        o.push_many(bars)
    assert str(info.value) == message
    assert opens(o) == [7.0]  # a refused argument changes nothing


def test_bars_go_in_and_out_by_copy():
    b = bar(1)
    o = mc.Ohlcv()
    o.push(b)
    b.open = 99.0
    o[0].open = 5.0
    o.bars[0].open = 6.0
    assert opens(o) == [1.0]
    assert o[0] is not o[0]


# ---- indexing ----


@pytest.mark.parametrize(
    "index, expected",
    [(0, 0.0), (2, 2.0), (-1, 2.0), (-3, 0.0), (-4, None), (3, None), (True, 1.0), (False, 0.0),
     (2**31 - 1, None), (-(2**31), None)],
)
def test_indexing(index, expected):
    o = mc.Ohlcv.from_bars([bar(0), bar(1), bar(2)])
    got = o[index]
    assert (got.open if got is not None else None) == expected


@pytest.mark.parametrize(
    "key, exc, message",
    [
        (slice(1, 3), TypeError, "argument 'index': 'slice' object cannot be interpreted as an integer"),
        ("1", TypeError, "argument 'index': 'str' object cannot be interpreted as an integer"),
        (1.0, TypeError, "argument 'index': 'float' object cannot be interpreted as an integer"),
        (2**31, OverflowError, None),
        (-(2**31) - 1, OverflowError, None),
    ],
)
def test_indexing_errors(key, exc, message):
    o = mc.Ohlcv.from_bars([bar(0)])
    with pytest.raises(exc) as info:
        o[key]
    assert type(info.value) is exc
    if message:
        assert str(info.value) == message


def test_no_iteration_protocol_of_its_own():
    with pytest.raises(TypeError):
        iter(mc.Ohlcv.from_bars([bar(0)]))


# ---- slices, head and tail ----


@pytest.mark.parametrize(
    "s, expected",
    [
        (slice(1, 3), [1, 2]),
        (slice(-2, None), [3, 4]),
        (slice(0, 100), [0, 1, 2, 3, 4]),
        (slice(None), [0, 1, 2, 3, 4]),
        (slice(3, 3), []),
        (slice(-100, 2), [0, 1]),
        (slice(0, 5, 2), [0, 2, 4]),  # a positive step is honoured
        (slice(1, None, 3), [1, 4]),
        (slice(None, None, 10), [0]),
        (slice(4, 5, 2), [4]),
    ],
)
def test_slice(five, s, expected):
    part = five.slice(s)
    assert opens(part) == [float(i) for i in expected]
    assert repr(part.timeframe) == "Hours(1)"
    part.push(bar(9))
    assert len(five) == 5  # a separate list


@pytest.mark.parametrize(
    "s, exc",
    [
        (slice(None, None, 0), ValueError),
        (slice("a", None), TypeError),
        (slice(5, 2), ValueError),  # stop before start
        (slice(-1, 1), ValueError),
    ],
)
def test_slice_errors(five, s, exc):
    with pytest.raises(exc):
        five.slice(s)
    assert len(five) == 5


def test_slice_refuses_negative_step_and_non_slices(five):
    with pytest.raises(mc.PanicException, match="^Negative step is not supported$"):
        five.slice(slice(None, None, -1))
    with pytest.raises(TypeError, match="^argument 'slice': 'tuple' object cannot be converted to 'PySlice'$"):
        five.slice((1, 2))
    assert opens(five.slice(slice=slice(0, 1))) == [0.0]


@pytest.mark.parametrize(
    "count, head, tail",
    [(0, [], []), (2, [0, 1], [3, 4]), (5, [0, 1, 2, 3, 4], [0, 1, 2, 3, 4]),
     (10, [0, 1, 2, 3, 4], [0, 1, 2, 3, 4]), (2**64 - 1, [0, 1, 2, 3, 4], [0, 1, 2, 3, 4])],
)
def test_head_and_tail(five, count, head, tail):
    h, t = five.head(count), five.tail(count=count)
    assert opens(h) == [float(i) for i in head]
    assert opens(t) == [float(i) for i in tail]
    assert repr(h.timeframe) == repr(t.timeframe) == "Hours(1)"


@pytest.mark.parametrize("method", ["head", "tail"])
def test_head_and_tail_count_errors(five, method):
    with pytest.raises(OverflowError):
        getattr(five, method)(-1)
    with pytest.raises(OverflowError):
        getattr(five, method)(2**64)
    with pytest.raises(TypeError, match="^argument 'count': "):
        getattr(five, method)("2")
    with pytest.raises(TypeError, match="^argument 'count': "):
        getattr(five, method)(2.0)


# ---- sharing and copies ----


def test_ref_shares_and_copy_does_not(five):
    r, c = five.ref(), five.copy()
    assert opens(c) == opens(five) and repr(c.timeframe) == "Hours(1)"
    r.push(bar(5))
    r.timeframe = mc.Timeframe.Days(1)
    assert len(five) == 6 and repr(five.timeframe) == "Days(1)"
    assert len(c) == 5 and repr(c.timeframe) == "Hours(1)"
    c.clear()
    assert len(five) == 6
    five.ref().clear()
    assert len(five) == 0 and len(r) == 0


def test_extend_with_another_list(five):
    p = mc.Ohlcv.from_bars([bar(7), bar(8)])
    p.timeframe = mc.Timeframe.Days(1)
    five.extend(p)
    assert opens(five) == [0.0, 1.0, 2.0, 3.0, 4.0, 7.0, 8.0]
    assert repr(five.timeframe) == "Hours(1)"
    p.clear()
    assert len(five) == 7
    five.extend(other=mc.Ohlcv())
    assert len(five) == 7


@pytest.mark.parametrize("handle", ["ref", "copy"])
def test_extend_with_itself_doubles(five, handle):
    five.extend(getattr(five, handle)())
    assert opens(five) == [0.0, 1.0, 2.0, 3.0, 4.0] * 2
    empty = mc.Ohlcv()
    empty.extend(empty.ref())
    assert len(empty) == 0


def test_extend_refusals(five):
    with pytest.raises(RuntimeError, match="Already mutably borrowed"):
        five.extend(five)
    with pytest.raises(TypeError, match="^argument 'other': 'list' object cannot be converted to 'Ohlcv'$"):
        five.extend([bar(1)])
    assert len(five) == 5
    # The object stays usable after a refusal.
    five.push(bar(5))
    assert len(five) == 6


# ---- editing ----


def test_pop_shift_push():
    o = mc.Ohlcv.from_bars([bar(0), bar(1), bar(2)])
    assert o.pop().open == 2.0
    assert opens(o) == [0.0, 1.0]
    assert o.shift().open == 0.0
    assert opens(o) == [1.0]
    o.push(bar=bar(3))
    o.push_many((bar(4), bar(5)))
    o.push_many(bars=[])
    assert opens(o) == [1.0, 3.0, 4.0, 5.0]
    with pytest.raises(TypeError, match="^argument 'bar': 'NoneType' object cannot be converted to 'OhlcvBar'$"):
        o.push(None)
    assert len(o) == 4


@pytest.mark.parametrize("n", [0, 1, 2, 5])
def test_reverse_and_clear_keep_timeframe(n):
    o = bar_list(n, mc.Timeframe.Minutes(5))
    o.reverse()
    assert opens(o) == [float(i) for i in reversed(range(n))]
    o.clear()
    assert len(o) == 0 and repr(o.timeframe) == "Minutes(5)"


# ---- properties ----


def test_timeframe_property():
    o = mc.Ohlcv()
    tf = mc.Timeframe.Days(1)
    o.timeframe = tf
    assert repr(o.ref().timeframe) == "Days(1)"
    assert o.timeframe is not tf
    with pytest.raises(AttributeError, match="can't delete attribute"):
        del o.timeframe
    with pytest.raises(TypeError, match="^argument 'timeframe': 'str' object cannot be converted to 'Timeframe'$"):
        o.timeframe = "1d"
    assert repr(o.timeframe) == "Days(1)"


def test_column_properties():
    o = mc.Ohlcv.from_bars([bar(1), mc.OhlcvBar(close_time=at(3, 0, 0, 5), low=-0.0)])
    assert o.open_time == [at(1), None]
    assert o.close_time == [at(1, 59, 59), at(3, 0, 0, 5)]
    assert o.open_time[0].tzinfo is UTC
    assert o.open[0] == 1.0 and math.isnan(o.open[1])
    assert o.high[0] == 3.0 and o.low[0] == 1.5 and o.close[0] == 2.0 and o.volume[0] == 10.0
    assert math.copysign(1, o.low[1]) == -1
    assert all(type(v) is float for v in o.volume)
    bars = o.bars
    assert [repr(b) for b in bars] == [repr(o[0]), repr(o[1])]


@pytest.mark.parametrize("name", ["open_time", "close_time", "open", "high", "low", "close", "volume", "bars"])
def test_read_only_properties(name):
    with pytest.raises(AttributeError):
        setattr(mc.Ohlcv(), name, [])


# ---- sanity check ----


def good(i, **changes):
    """A bar that passes the sanity check, with `changes`."""
    return bar(i, **{**dict(close_time=at(i, 59, 59, 999000), open=1.0, high=2.0, low=0.5, close=1.5, volume=3.0),
                     **changes})


@pytest.mark.parametrize(
    "bars, finding",
    [
        ([], "ohlcv is empty"),
        ([good(1)], None),
        ([good(1), good(2), good(3)], None),
        ([good(1, open_time=None)], None),  # a close time without open time
        ([good(1, open_time=None, close_time=None)], "bar[0 | None | None]: close_time <= open_time"),
        ([good(1, close_time=None)], "bar[0 | Some(2024-03-01T01:00:00Z) | None]: close_time <= open_time"),
        ([good(1, close_time=at(1))],
         "bar[0 | Some(2024-03-01T01:00:00Z) | Some(2024-03-01T01:00:00Z)]: close_time <= open_time"),
        # The first bar is never compared with a previous one.
        ([good(9), good(1, close_time=at(1, 30))], "bar[1 | Some(2024-03-01T01:00:00Z) | "
         "Some(2024-03-01T01:30:00Z)]: open_time < prev_bar.close_time, close_time <= prev_bar.close_time, "
         "open_time <= prev_bar.open_time"),
        ([good(1, close_time=at(2)), good(2)], None),  # opening at the previous close is fine
        ([good(1), good(1)], "bar[1 | Some(2024-03-01T01:00:00Z) | Some(2024-03-01T01:59:59.999Z)]: "
         "open_time < prev_bar.close_time, close_time <= prev_bar.close_time, open_time <= prev_bar.open_time"),
        ([good(1), good(2, open_time=None)], "bar[1 | None | Some(2024-03-01T02:59:59.999Z)]: "
         "open_time < prev_bar.close_time, open_time <= prev_bar.open_time"),
        ([good(1, open=NAN, high=NAN, low=NAN, close=NAN, volume=NAN)],
         "bar[0 | Some(2024-03-01T01:00:00Z) | Some(2024-03-01T01:59:59.999Z)]: "
         "open is NaN, high is NaN, low is NaN, close is NaN, volume is NaN"),
        ([good(1, open=0.0, high=-0.0, low=-1.0, close=-2.0, volume=-1.0)],
         "bar[0 | Some(2024-03-01T01:00:00Z) | Some(2024-03-01T01:59:59.999Z)]: "
         "open <= 0, high <= 0, low <= 0, close <= 0, volume < 0"),
        ([good(1, volume=0.0), good(2, volume=-0.0)], None),
        ([good(i, open=-1.0 if i in (3, 7) else 1.0) for i in range(10)],
         "bar[3 | Some(2024-03-01T03:00:00Z) | Some(2024-03-01T03:59:59.999Z)]: open <= 0"),
        ([good(1, close_time=at(1, 0, 0, 123456), open=NAN)],
         "bar[0 | Some(2024-03-01T01:00:00Z) | Some(2024-03-01T01:00:00.123456Z)]: open is NaN"),
        ([good(1, close_time=at(9, 0, 0, 123456)), good(9)],
         "bar[1 | Some(2024-03-01T09:00:00Z) | Some(2024-03-01T09:59:59.999Z)]: open_time < prev_bar.close_time"),
        ([good(8), good(9, close_time=at(9, 59, 59, 999000)),
          good(9, open_time=at(9), close_time=at(9, 59, 59, 999000), volume=NAN)],
         "bar[2 | Some(2024-03-01T09:00:00Z) | Some(2024-03-01T09:59:59.999Z)]: open_time < prev_bar.close_time, "
         "close_time <= prev_bar.close_time, open_time <= prev_bar.open_time, volume is NaN"),
    ],
)
def test_sanity_check(bars, finding):
    o = mc.Ohlcv.from_bars(bars)
    assert o.sanity_check() == (finding is None, finding)
    assert len(o) == len(bars)


def test_sanity_check_example_line():
    prev = mc.OhlcvBar(at(8), at(9, 0, 0, 500000), 1.0, 1.0, 1.0, 1.0, 1.0)
    b = mc.OhlcvBar(at(9), at(9, 59, 59, 999000), 1.0, 1.0, 1.0, 1.0)
    o = mc.Ohlcv.from_bars([good(7), prev, b])
    assert o.sanity_check() == (
        False,
        "bar[2 | Some(2024-03-01T09:00:00Z) | Some(2024-03-01T09:59:59.999Z)]: "
        "open_time < prev_bar.close_time, volume is NaN",
    )


# ---- threads ----


def test_threads_share_one_list():
    """Writers push through the shared object and through their own handles
    while readers copy; every pushed bar must arrive exactly once."""
    o = mc.Ohlcv()
    writers, per_writer = 6, 400
    start = threading.Barrier(writers + 3, timeout=THREAD_WAIT)
    errors = []

    def writer(w):
        try:
            handle = o if w % 2 else o.ref()
            start.wait()
            for k in range(per_writer):
                value = float(w * per_writer + k)
                if k % 4 == 3:
                    handle.push_many([mc.OhlcvBar(open=value)])
                else:
                    handle.push(mc.OhlcvBar(open=value))
                if k % 50 == 0:
                    handle.extend(mc.Ohlcv())  # a no-op write
        except BaseException as e:  # noqa: BLE001 - reported below
            errors.append(e)

    def reader():
        try:
            start.wait()
            for _ in range(200):
                n = len(o)
                last = o[-1]
                assert n == 0 or last is not None
                assert len(o.close) >= n
                o.slice(slice(0, len(o)))
                o.bars
        except BaseException as e:  # noqa: BLE001
            errors.append(e)

    old = sys.getswitchinterval()
    sys.setswitchinterval(1e-6)
    try:
        run_threads(*(functools.partial(writer, w) for w in range(writers)), reader, reader, reader)
    finally:
        sys.setswitchinterval(old)
    assert errors == []
    assert len(o) == writers * per_writer
    assert sorted(o.open) == [float(i) for i in range(writers * per_writer)]


@pytest.mark.parametrize("column", ["open", "high", "low", "close", "volume"])
def test_a_column_is_one_snapshot_when_a_finalizer_pushes_a_bar(column):
    # A collection set off while the column's list is made would run this
    # finalizer, which pushes a bar through another handle on the same list.
    # The column is the list as it was or as the finalizer left it, never an
    # error.
    bars = daily_bars(10)
    o = mc.Ohlcv.from_bars(bars)
    other = o.ref()

    class Cycle:
        def __del__(self):
            other.push(bars[0])

    threshold, enabled = gc.get_threshold(), gc.isenabled()
    try:
        gc.disable()
        gc.set_threshold(1)
        c = Cycle()
        c.me = c
        del c
        keep = [[] for _ in range(200)]  # empties the free list: the column's list is a new allocation
        # gc.enable and the getter in one C-level iteration that makes no
        # tracked object of its own between them.
        calls = [functools.partial(gc.enable), functools.partial(operator.attrgetter(column), o)]
        got = list(map(functools.partial.__call__, calls))[1]
    finally:
        gc.set_threshold(*threshold)
        (gc.enable if enabled else gc.disable)()
    gc.collect()
    del keep
    assert len(o) == 11
    assert got in (getattr(o, column)[:10], getattr(o, column)), got
