"""Argument binding and conversion messages of the binding layer, seen through real classes."""

import datetime as dt

import pytest

import mivra_core
from mivra_core import Timeframe

from conftest import UTC, utc


@pytest.mark.parametrize("call,exc,message", [
    (lambda: Timeframe.Days(), TypeError,
     "Timeframe.Days() missing 1 required positional argument: 'value'"),
    (lambda: Timeframe.Days(1, 2), TypeError,
     "Timeframe.Days() takes 1 positional arguments but 2 were given"),
    (lambda: Timeframe.Days(val=1), TypeError,
     "Timeframe.Days() got an unexpected keyword argument 'val'"),
    (lambda: Timeframe.Days(1, value=2), TypeError,
     "Timeframe.Days() got multiple values for argument 'value'"),
    (lambda: Timeframe.from_str(5), TypeError,
     "argument 'timeframe': 'int' object cannot be converted to 'PyString'"),
    (lambda: Timeframe.Hours(1.5), TypeError,
     "argument 'value': 'float' object cannot be interpreted as an integer"),
    (lambda: Timeframe.Hours("3"), TypeError,
     "argument 'value': 'str' object cannot be interpreted as an integer"),
    (lambda: Timeframe.from_duration(5), TypeError,
     "argument 'duration': 'int' object cannot be converted to 'PyDelta'"),
])
def test_binding_and_conversion_messages(call, exc, message):
    with pytest.raises(exc) as info:
        call()
    assert str(info.value) == message


def test_conversion_error_keeps_its_cause():
    with pytest.raises(TypeError) as info:
        Timeframe.Minutes(None)
    assert str(info.value).startswith("argument 'value': ")
    assert isinstance(info.value.__cause__, TypeError)
    assert str(info.value).endswith(str(info.value.__cause__))


@pytest.mark.parametrize("value", [-1, 2**64, -(2**70)])
def test_out_of_range_integers_raise_overflow_without_a_name(value):
    with pytest.raises(OverflowError) as info:
        Timeframe.Ticks(value)
    assert "argument" not in str(info.value)


def test_keyword_arguments_bind():
    assert repr(Timeframe.Days(value=3)) == "Days(3)"
    assert repr(Timeframe.from_str(timeframe="4h")) == "Hours(4)"
    assert repr(Timeframe.from_duration(duration=dt.timedelta(hours=2))) == "Hours(2)"


def test_index_objects_convert_as_integers():
    class Idx:
        def __index__(self):
            return 7

    assert Timeframe.Days(True).days == 1
    assert Timeframe.Days(Idx()).days == 7


def test_no_argument_methods_refuse_arguments():
    with pytest.raises(TypeError):
        Timeframe.Unknown(1)
    with pytest.raises(TypeError):
        mivra_core.Position.TopCenter(1)


def test_read_only_properties_refuse_assignment():
    tf = Timeframe.Days(1)
    for name in ("days", "duration", "unknown"):
        with pytest.raises(AttributeError):
            setattr(tf, name, 1)


class FakeNumpyBool:
    """Stands in for a numpy boolean type that lacks __bool__."""


FakeNumpyBool.__module__ = "numpy"
FakeNumpyBool.__name__ = FakeNumpyBool.__qualname__ = "bool_"


@pytest.mark.parametrize("value,message", [
    (1, "argument 'ascending': 'int' object cannot be converted to 'PyBool'"),
    (None, "argument 'ascending': 'NoneType' object cannot be converted to 'PyBool'"),
    ("yes", "argument 'ascending': 'str' object cannot be converted to 'PyBool'"),
    (FakeNumpyBool(), "argument 'ascending': object of type 'bool_' does not define a '__bool__' conversion"),
])
def test_booleans_are_strict(value, message):
    with pytest.raises(TypeError) as info:
        mivra_core.Ohlcv().sort(value)
    assert str(info.value) == message


def test_numpy_booleans_convert_through_their_bool():
    np = pytest.importorskip("numpy")
    o = mivra_core.Ohlcv()
    o.sort(np.bool_(True))
    o.sort(ascending=np.bool_(False))
    with pytest.raises(TypeError, match="'int64' object cannot be converted to 'PyBool'"):
        o.sort(np.int64(1))


@pytest.mark.parametrize("value", [
    utc(1, 1, 1),
    utc(9999, 12, 31, 23, 59, 59, 999999),
    utc(2024, 2, 29, 12, 0, 0, 123456),
    utc(1969, 12, 31, 23, 59, 59, 999999),
    dt.datetime(2024, 3, 1, tzinfo=dt.timezone(dt.timedelta(0))),
])
def test_datetimes_cross_the_boundary_unchanged(value):
    back = mivra_core.OhlcvBar(open_time=value).open_time
    assert type(back) is dt.datetime
    assert back == value
    assert back.tzinfo is UTC
    assert back.fold == 0
