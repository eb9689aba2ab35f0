import collections
import datetime as dt
import math

import pytest

import mivra_core as mc

from conftest import NAN, UTC, at, utc


def fields(bar):
    return (bar.open_time, bar.close_time, bar.open, bar.high, bar.low, bar.close, bar.volume)


def same_fields(a, b):
    def eq(x, y):
        if isinstance(x, float) and math.isnan(x):
            return isinstance(y, float) and math.isnan(y)
        return x == y

    return all(eq(x, y) for x, y in zip(fields(a), fields(b)))


# ---- text forms ----


def test_repr_and_str_of_default_bar():
    text = "OhlcvBar { open_time: None, close_time: None, open: NaN, high: NaN, low: NaN, close: NaN, volume: NaN }"
    bar = mc.OhlcvBar()
    assert repr(bar) == text
    assert str(bar) == text


def test_repr_with_time_and_price():
    bar = mc.OhlcvBar(open_time=utc(2024, 1, 2, 3, 4, 5), open=1)
    assert repr(bar) == (
        "OhlcvBar { open_time: Some(2024-01-02T03:04:05Z), close_time: None, open: 1.0, "
        "high: NaN, low: NaN, close: NaN, volume: NaN }"
    )


@pytest.mark.parametrize(
    "value, text",
    [
        (float("nan"), "NaN"),
        (float("inf"), "inf"),
        (float("-inf"), "-inf"),
        (-0.0, "-0.0"),
        (0.0, "0.0"),
        (1, "1.0"),
        (0.5, "0.5"),
        (-2.25, "-2.25"),
        (1e16, "1e16"),
        (1e15, "1000000000000000.0"),
        (0.0001, "0.0001"),
        (0.00001, "1e-5"),
        (1.5e-5, "1.5e-5"),
        (0.1 + 0.2, "0.30000000000000004"),
        (1.2345e300, "1.2345e300"),
        (5e-324, "5e-324"),
    ],
)
def test_float_debug_form(value, text):
    assert f"close: {text}, volume" in repr(mc.OhlcvBar(close=value))


@pytest.mark.parametrize(
    "us, text",
    [
        (0, "Some(2024-01-02T03:04:05Z)"),
        (123000, "Some(2024-01-02T03:04:05.123Z)"),
        (123456, "Some(2024-01-02T03:04:05.123456Z)"),
        (1, "Some(2024-01-02T03:04:05.000001Z)"),
    ],
)
def test_datetime_debug_form(us, text):
    bar = mc.OhlcvBar(close_time=utc(2024, 1, 2, 3, 4, 5, us))
    assert f"close_time: {text}, open" in repr(bar)


# ---- constructor ----


def test_text_signature_and_no_doc():
    assert mc.OhlcvBar.__text_signature__ == (
        "(open_time=None, close_time=None, open=None, high=None, low=None, close=None, volume=None)"
    )
    assert mc.OhlcvBar.__module__ == "builtins"


def test_constructor_by_position_and_keyword():
    a = mc.OhlcvBar(at(1), at(2), 1.0, 2.0, 0.5, 1.5, 10.0)
    b = mc.OhlcvBar(volume=10.0, close=1.5, low=0.5, high=2.0, open=1.0, close_time=at(2), open_time=at(1))
    assert fields(a) == (at(1), at(2), 1.0, 2.0, 0.5, 1.5, 10.0)
    assert same_fields(a, b)
    assert a is not b and a != b  # no value equality of its own


@pytest.mark.parametrize(
    "value, stored",
    [(None, None), (1, 1.0), (True, 1.0), (2.5, 2.5), (-0.0, -0.0)],
)
def test_constructor_float_conversion(value, stored):
    v = mc.OhlcvBar(volume=value).volume
    assert type(v) is float
    if stored is None:
        assert math.isnan(v)
    else:
        assert v == stored and math.copysign(1, v) == math.copysign(1, stored)


def test_constructor_accepts_objects_with_float_or_index():
    class F:
        def __float__(self):
            return 2.5

    class I:
        def __index__(self):
            return 7

    assert mc.OhlcvBar(open=F(), high=I()).open == 2.5
    assert mc.OhlcvBar(high=I()).high == 7.0


@pytest.mark.parametrize(
    "kwargs, exc, message",
    [
        ({"open": "1"}, TypeError, "argument 'open': must be real number, not str"),
        ({"volume": []}, TypeError, "argument 'volume': must be real number, not list"),
        ({"open_time": dt.datetime(2024, 1, 1)}, TypeError,
         "argument 'open_time': expected a datetime with non-None tzinfo"),
        ({"close_time": "2024-01-01"}, TypeError, "argument 'close_time': "),
        ({"open_time": dt.datetime(2024, 1, 1, tzinfo=dt.timezone(dt.timedelta(hours=1)))}, ValueError,
         "expected datetime.timezone.utc"),
        ({"high": 10**400}, OverflowError, "int too large to convert to float"),
    ],
)
def test_constructor_argument_errors(kwargs, exc, message):
    with pytest.raises(exc) as info:
        mc.OhlcvBar(**kwargs)
    assert type(info.value) is exc
    assert str(info.value).startswith(message)
    if exc is TypeError:
        assert isinstance(info.value.__cause__, TypeError)
    else:
        assert not str(info.value).startswith("argument")


def test_constructor_first_failure_wins():
    # open_time is converted before open.
    with pytest.raises(TypeError, match="argument 'open_time'"):
        mc.OhlcvBar(open="x", open_time=1)


def test_constructor_binding_errors():
    with pytest.raises(TypeError):
        mc.OhlcvBar(None, None, 1, 2, 3, 4, 5, 6)
    with pytest.raises(TypeError, match="unexpected keyword argument 'price'"):
        mc.OhlcvBar(price=1)
    with pytest.raises(TypeError, match="multiple values for argument 'open'"):
        mc.OhlcvBar(None, None, 1.0, open=2.0)


class EqualsUtcButShifted(dt.tzinfo):
    """Compares equal to UTC, yet reports an offset of two hours."""

    def utcoffset(self, d):
        return dt.timedelta(hours=2)

    def dst(self, d):
        return None

    def __eq__(self, other):
        return True

    __hash__ = object.__hash__


class OddSubtraction(dt.datetime):
    def __sub__(self, other):
        return dt.timedelta(0)


@pytest.mark.parametrize(
    "value",
    [
        dt.datetime(2024, 5, 6, 7, 8, 9, 10, tzinfo=dt.timezone(dt.timedelta(0))),
        dt.datetime(2024, 5, 6, 7, 8, 9, 10, tzinfo=EqualsUtcButShifted()),
        OddSubtraction(2024, 5, 6, 7, 8, 9, 10, tzinfo=UTC),
    ],
    ids=["zero-offset", "equal-zone-with-offset", "subclass"],
)
def test_zone_equal_to_utc_keeps_calendar_fields(value):
    want = utc(2024, 5, 6, 7, 8, 9, 10)
    bar = mc.OhlcvBar(open_time=value)
    bar.close_time = value
    assert (bar.open_time, bar.close_time) == (want, want)
    assert bar.open_time.tzinfo is UTC


# ---- properties ----


@pytest.mark.parametrize("name", ["open", "high", "low", "close", "volume"])
def test_float_setters(name):
    bar = mc.OhlcvBar()
    setattr(bar, name, 3)
    assert getattr(bar, name) == 3.0 and type(getattr(bar, name)) is float
    with pytest.raises(TypeError) as info:
        setattr(bar, name, None)  # a setter never turns None into NaN
    assert str(info.value) == f"argument '{name}': must be real number, not NoneType"
    assert isinstance(info.value.__cause__, TypeError)
    assert getattr(bar, name) == 3.0
    with pytest.raises(AttributeError, match="can't delete attribute"):
        delattr(bar, name)
    assert getattr(bar, name) == 3.0


@pytest.mark.parametrize("name", ["open_time", "close_time"])
def test_time_setters(name):
    bar = mc.OhlcvBar()
    setattr(bar, name, at(5, us=250))
    assert getattr(bar, name) == at(5, us=250)
    with pytest.raises(TypeError, match=f"argument '{name}': expected a datetime with non-None tzinfo"):
        setattr(bar, name, dt.datetime(2024, 1, 1))
    with pytest.raises(ValueError, match="^expected datetime.timezone.utc$"):
        setattr(bar, name, dt.datetime(2024, 1, 1, tzinfo=dt.timezone(dt.timedelta(hours=-3))))
    with pytest.raises(TypeError, match=f"argument '{name}'"):
        setattr(bar, name, 12)
    assert getattr(bar, name) == at(5, us=250)
    setattr(bar, name, None)
    assert getattr(bar, name) is None
    with pytest.raises(AttributeError, match="can't delete attribute"):
        delattr(bar, name)


# ---- merge ----

A_OPEN, B_OPEN, A_CLOSE, B_CLOSE = 1.0, 2.0, 3.0, 4.0


@pytest.mark.parametrize(
    "a_open_time, b_open_time, open_time, open",
    [
        (at(10), at(9), at(9), B_OPEN),  # b opens earlier
        (at(9), at(10), at(9), A_OPEN),
        (at(10), at(10), at(10), A_OPEN),  # tie keeps a
        (None, at(9), None, A_OPEN),  # an absent time comes first
        (at(9), None, None, B_OPEN),
        (None, None, None, A_OPEN),
    ],
)
def test_merge_first_bar(a_open_time, b_open_time, open_time, open):
    a = mc.OhlcvBar(open_time=a_open_time, open=A_OPEN)
    b = mc.OhlcvBar(open_time=b_open_time, open=B_OPEN)
    r = a.merge(b)
    assert (r.open_time, r.open) == (open_time, open)


@pytest.mark.parametrize(
    "a_close_time, b_close_time, close_time, close",
    [
        (at(10, 59), at(11, 59), at(11, 59), B_CLOSE),  # b closes later
        (at(11, 59), at(10, 59), at(11, 59), A_CLOSE),
        (at(10, 59), at(10, 59), at(10, 59), A_CLOSE),  # tie keeps a
        (at(10, 59), None, at(10, 59), A_CLOSE),  # a present time wins
        (None, at(10, 59), at(10, 59), B_CLOSE),
        (None, None, None, A_CLOSE),
    ],
)
def test_merge_last_bar(a_close_time, b_close_time, close_time, close):
    a = mc.OhlcvBar(close_time=a_close_time, close=A_CLOSE)
    b = mc.OhlcvBar(close_time=b_close_time, close=B_CLOSE)
    r = a.merge(b)
    assert (r.close_time, r.close) == (close_time, close)




@pytest.mark.parametrize(
    "a, b, high, low, volume",
    [
        ((5.0, 1.0, 1.0), (6.0, 0.5, 2.0), 6.0, 0.5, 3.0),
        ((6.0, 0.5, 2.0), (5.0, 1.0, 1.0), 6.0, 0.5, 3.0),
        ((NAN, NAN, 1.0), (5.0, 2.0, NAN), 5.0, 2.0, NAN),
        ((5.0, 2.0, NAN), (NAN, NAN, 1.0), 5.0, 2.0, NAN),
        ((NAN, NAN, NAN), (NAN, NAN, NAN), NAN, NAN, NAN),
        ((-0.0, 0.0, 0.0), (0.0, -0.0, -0.0), -0.0, 0.0, 0.0),  # equal values keep a's
    ],
)
def test_merge_high_low_volume(a, b, high, low, volume):
    r = mc.OhlcvBar(high=a[0], low=a[1], volume=a[2]).merge(mc.OhlcvBar(high=b[0], low=b[1], volume=b[2]))
    for got, want in ((r.high, high), (r.low, low), (r.volume, volume)):
        if math.isnan(want):
            assert math.isnan(got)
        else:
            assert got == want and math.copysign(1, got) == math.copysign(1, want)


def test_merge_leaves_inputs_unchanged():
    a = mc.OhlcvBar(at(10), at(10, 59), 1.0, 2.0, 0.5, 1.5, 3.0)
    b = mc.OhlcvBar(at(9), at(11, 59), 1.1, 2.2, 0.4, 1.6, 4.0)
    before = (repr(a), repr(b))
    r = a.merge(b)
    assert r is not a and r is not b
    assert (repr(a), repr(b)) == before
    assert fields(r) == (at(9), at(11, 59), 1.1, 2.2, 0.4, 1.6, 7.0)


def test_merge_argument_errors():
    bar = mc.OhlcvBar(volume=1.0)
    with pytest.raises(TypeError, match="argument 'other': 'int' object cannot be converted to 'OhlcvBar'"):
        bar.merge(1)
    with pytest.raises(RuntimeError, match="Already mutably borrowed"):
        bar.merge(bar)
    assert bar.volume == 1.0
    assert bar.merge(other=mc.OhlcvBar(volume=2.0)).volume == 3.0


# ---- dict forms ----


def test_to_dict():
    d = mc.OhlcvBar().to_dict()
    assert list(d) == ["open_time", "close_time", "open", "high", "low", "close", "volume"]
    assert d["open_time"] is None and d["close_time"] is None
    assert all(type(d[k]) is float and math.isnan(d[k]) for k in ("open", "high", "low", "close", "volume"))
    full = mc.OhlcvBar(at(1), at(2), 1.0, 2.0, 0.5, 1.5, 10.0).to_dict()
    assert full == {"open_time": at(1), "close_time": at(2), "open": 1.0, "high": 2.0, "low": 0.5,
                    "close": 1.5, "volume": 10.0}
    assert full["open_time"].tzinfo is UTC


Row = collections.namedtuple("Row", "open_time close_time open high low close volume")


@pytest.mark.parametrize(
    "make",
    [
        lambda bar: bar,
        lambda bar: bar.to_dict(),
        lambda bar: Row(**bar.to_dict()),
        lambda bar: collections.OrderedDict(reversed(list(bar.to_dict().items()))),
    ],
    ids=["bar", "dict", "namedtuple", "mapping"],
)
@pytest.mark.parametrize(
    "bar",
    [mc.OhlcvBar(), mc.OhlcvBar(at(1, us=123456), at(2), 1.0, 2.0, 0.5, 1.5, -0.0)],
)
def test_from_dict_round_trip(make, bar):
    back = mc.OhlcvBar.from_dict(make(bar))
    assert back is not bar
    assert repr(back) == repr(bar)


def test_from_dict_reads_data_frame_rows():
    pd = pytest.importorskip("pandas")
    df = pd.DataFrame([mc.OhlcvBar(at(1), at(2), 1.0, 2.0, 0.5, 1.5, 10.0).to_dict()])
    row = next(df.itertuples(index=False))
    assert fields(mc.OhlcvBar.from_dict(row)) == (at(1), at(2), 1.0, 2.0, 0.5, 1.5, 10.0)


def test_from_dict_errors():
    with pytest.raises(AttributeError):
        mc.OhlcvBar.from_dict(object())
    with pytest.raises(KeyError, match="close_time"):
        mc.OhlcvBar.from_dict({"open_time": None})
    d = mc.OhlcvBar().to_dict()
    d["open"] = None  # None is refused for a float, without a field name
    with pytest.raises(TypeError) as info:
        mc.OhlcvBar.from_dict(d)
    assert not str(info.value).startswith("argument")
    with pytest.raises(TypeError):
        mc.OhlcvBar.from_dict(Row(None, None, None, 1.0, 1.0, 1.0, 1.0))
    # The first failure in declared order is the one reported.
    d = mc.OhlcvBar().to_dict()
    d["open_time"] = dt.datetime(2024, 1, 1)
    d["volume"] = "x"
    with pytest.raises(TypeError, match="^expected a datetime with non-None tzinfo$"):
        mc.OhlcvBar.from_dict(d)
