"""Ohlcv.from_pandas and Ohlcv.to_pandas, with the real pandas."""

import datetime as dt
import math
import sys
import types
import zoneinfo

import numpy as np
import pandas as pd
import pytest
from dateutil import tz as dateutil_tz

import mivra_core as mc

from conftest import NAN, UTC, at, reprs, utc

COLUMNS = ["open_time", "close_time", "open", "high", "low", "close", "volume"]


def frame(**columns):
    return types.SimpleNamespace(**columns)


def same(a, b):
    """Equal floats, NaN equal to NaN."""
    return len(a) == len(b) and all((x == y) or (math.isnan(x) and math.isnan(y)) for x, y in zip(a, b))


THREE = dict(
    open_time=[at(9), at(10), at(11)],
    close_time=[at(9, 59), at(10, 59), at(11, 59)],
    open=[1.0, 2.0, 3.0],
    high=[2.0, 3.0, 4.0],
    low=[0.5, 1.5, 2.5],
    close=[1.5, 2.5, 3.5],
    volume=[10, 20, 30],
)


# ---- from_pandas: reading attributes ----


def test_from_pandas_reads_seven_attributes():
    o = mc.Ohlcv.from_pandas(frame(**THREE))
    assert len(o) == 3 and repr(o.timeframe) == "Unknown"
    for name, values in THREE.items():
        assert getattr(o, name) == values
    o = mc.Ohlcv.from_pandas(frame(**THREE), timeframe=mc.Timeframe.Minutes(1))
    assert repr(o.timeframe) == "Minutes(1)"


def test_missing_columns_give_missing_values():
    (b, _, _) = mc.Ohlcv.from_pandas(frame(open=[1, 2, 3])).bars
    assert b.open == 1.0 and b.open_time is None and b.close_time is None
    assert all(math.isnan(x) for x in (b.high, b.low, b.close, b.volume))
    assert len(mc.Ohlcv.from_pandas(object())) == 0


def test_time_serves_both_time_columns():
    times = [at(9), at(10), at(11)]
    o = mc.Ohlcv.from_pandas(frame(time=times, open=[1, 2, 3]))
    assert o.open_time == times and o.close_time == times
    # A present open_time, even None, keeps "time" away from the open times.
    o = mc.Ohlcv.from_pandas(frame(open_time=None, time=times))
    assert o.open_time == [None] * 3 and o.close_time == times
    o = mc.Ohlcv.from_pandas(frame(close_time=[at(1)] * 3, time=times))
    assert o.open_time == times and o.close_time == [at(1)] * 3


@pytest.mark.parametrize(
    "columns, error, message",
    [
        (dict(open="abc"), TypeError, "^Can't extract `str` to `Vec`$"),
        (dict(open=5), TypeError, None),
        (dict(open=[1.0, None]), TypeError, None),
        (dict(open=[1.0, "x"]), TypeError, None),
        (dict(open_time=[at(9).replace(tzinfo=None)]), TypeError, "^expected a datetime with non-None tzinfo$"),
        (dict(open_time=[at(9), "2024-01-01"]), TypeError, None),
        (dict(open=[1, 2, 3], high=[1, 2]), mc.PanicException,
         r"^assertion failed: high.is_none\(\) \|\| high.as_ref\(\).unwrap\(\).len\(\) == len$"),
        (dict(open_time=[at(9), at(10)], open=[1, 2, 3]), mc.PanicException,
         r"^assertion failed: open.is_none\(\) \|\| open.as_ref\(\).unwrap\(\).len\(\) == len$"),
    ],
)
def test_from_pandas_errors(columns, error, message):
    with pytest.raises(error, match=message):
        mc.Ohlcv.from_pandas(frame(**columns))


def test_a_missing_time_element_is_no_time():
    o = mc.Ohlcv.from_pandas(frame(open_time=[None, at(9)], close_time=[at(9), pd.NaT]))
    assert o.open_time == [None, at(9)] and o.close_time == [at(9), None]


def test_timeframe_is_checked_before_the_frame_is_read():
    class Watched:
        def __getattr__(self, name):
            raise AssertionError(f"read {name}")

    with pytest.raises(TypeError, match="^argument 'timeframe': "):
        mc.Ohlcv.from_pandas(Watched(), timeframe="1m")
    with pytest.raises(TypeError, match="^argument 'timeframe': "):
        mc.Ohlcv.from_pandas(df=frame(), timeframe=1)


def test_attribute_lookups_in_order_and_their_errors():
    seen = []

    class Frame:
        def __getattr__(self, name):
            seen.append(name)
            if name == "volume":
                raise KeyError("volume")
            if name == "open":
                return [1.0]
            if name == "time":
                return [at(9)]
            raise AttributeError(name)

    with pytest.raises(KeyError):
        mc.Ohlcv.from_pandas(Frame())
    assert seen == ["open", "open", "high", "low", "close", "volume"]

    class Frame2(Frame):
        def __getattr__(self, name):
            if name == "volume":
                raise AttributeError(name)
            return super().__getattr__(name)

    seen.clear()
    o = mc.Ohlcv.from_pandas(Frame2())
    assert seen == ["open", "open", "high", "low", "close", "open_time", "time", "time", "close_time", "time", "time"]
    assert o.open == [1.0] and o.open_time == [at(9)] and o.close_time == [at(9)]


# ---- from_pandas: data frames ----


def test_from_a_data_frame_with_missing_values():
    df = pd.DataFrame(
        {
            "open_time": pd.to_datetime(["2024-03-01T09:00Z", None, "2024-03-01T11:00:00.000001Z"], utc=True, format="ISO8601"),
            "close_time": [None, None, None],
            "open": [1.0, NAN, 3.0],
            "volume": [1, 2, 3],
        }
    )
    o = mc.Ohlcv.from_pandas(df, mc.Timeframe.Hours(1))
    assert o.open_time == [at(9), None, at(11, us=1)]
    assert o.close_time == [None, None, None]
    assert same(o.open, [1.0, NAN, 3.0]) and o.volume == [1.0, 2.0, 3.0]
    assert all(math.isnan(x) for x in o.high)


@pytest.mark.parametrize(
    "zone",
    [zoneinfo.ZoneInfo("Europe/Paris"), zoneinfo.ZoneInfo("Europe/London"), dt.timezone(dt.timedelta(hours=1))],
    ids=["Paris", "London-winter", "+01:00"],
)
def test_a_zone_other_than_utc_is_refused(zone):
    series = pd.Series(pd.to_datetime(["2024-01-10T09:00Z", "2024-01-10T10:00Z"], utc=True)).dt.tz_convert(zone)
    for column in (series, list(series), [x.to_pydatetime() for x in series]):
        with pytest.raises(ValueError, match="^expected datetime.timezone.utc$"):
            mc.Ohlcv.from_pandas(frame(open_time=column))


@pytest.mark.parametrize(
    "zone",
    [UTC, dt.timezone(dt.timedelta(0)), zoneinfo.ZoneInfo("UTC"), dateutil_tz.tzutc(), "UTC"],
    ids=["stdlib", "offset-0", "zoneinfo", "dateutil", "pandas-UTC"],
)
def test_the_utc_zones_pandas_uses_are_read_as_utc(zone):
    series = pd.Series(pd.to_datetime(["2024-03-01T09:00Z", None], utc=True)).dt.tz_convert(zone)
    for column in (series, list(series)):
        assert mc.Ohlcv.from_pandas(frame(open_time=column)).open_time == [at(9), None]


@pytest.mark.parametrize("unit", ["s", "ms", "us", "ns"])
def test_raw_time_values_read_like_each_timestamp(unit):
    # Sub-microsecond parts are dropped toward the past, also before 1970.
    text = ["1969-12-31T23:59:59.999999999", "1969-07-20T20:17:40.5", "2024-03-01T09:00:00.123456789", None,
            "1677-09-22T00:00:00.000000001", "2262-04-11T23:47:16.854775807"]
    series = pd.Series(pd.to_datetime(text, utc=True, format="ISO8601")).dt.as_unit(unit)
    fast = mc.Ohlcv.from_pandas(frame(open_time=series)).open_time
    slow = mc.Ohlcv.from_pandas(frame(open_time=list(series))).open_time
    assert fast == slow
    assert fast[3] is None


def test_wide_range_time_values_read_like_each_timestamp():
    values = np.array(["0001-01-01T00:00:00", "9999-12-31T23:59:59.999999"], dtype="datetime64[us]")
    series = pd.Series(values).dt.tz_localize("UTC")
    assert mc.Ohlcv.from_pandas(frame(time=series)).open_time == [
        utc(1, 1, 1), utc(9999, 12, 31, 23, 59, 59, 999999)]


@pytest.mark.parametrize(
    "column",
    [
        np.array([1.5, NAN, -0.0, 1e300]),
        np.array([1.5, NAN, -0.0, 1e300]).astype(">f8"),
        np.array([1.5, NAN, -0.0, 3e38], dtype=np.float32),
        np.array([1.5, NAN, -0.0, 1e300, 7.0])[::2],
        np.array([1, 2, 2**60 + 1]),
        pd.Series([1.5, NAN, -0.0, 1e300]),
        pd.Series([1.5, None, 2.0], dtype="Float64").fillna(0.5),
        pd.Series([1.5, 2.5], index=[10, 3]),
    ],
    ids=["f8", "big-endian", "f4", "strided", "int", "series", "nullable", "index"],
)
def test_raw_float_values_read_like_each_element(column):
    fast = mc.Ohlcv.from_pandas(frame(open=column)).open
    slow = mc.Ohlcv.from_pandas(frame(open=list(column))).open
    assert same(fast, slow)
    assert [math.copysign(1, x) for x in fast] == [math.copysign(1, x) for x in slow]


def test_columns_that_the_element_path_refuses_stay_refused():
    with pytest.raises(TypeError):
        mc.Ohlcv.from_pandas(frame(open=pd.Series([1.0, None], dtype="Float64")))
    with pytest.raises(TypeError):
        mc.Ohlcv.from_pandas(frame(open=np.zeros((2, 2))))
    with pytest.raises(TypeError, match="^expected a datetime with non-None tzinfo$"):
        mc.Ohlcv.from_pandas(frame(open_time=pd.Series(pd.to_datetime(["2024-03-01T09:00"]))))
    with pytest.raises(TypeError):
        mc.Ohlcv.from_pandas(frame(open_time=np.array(["2024-03-01T09:00"], dtype="datetime64[us]")))


# ---- to_pandas ----


def test_to_pandas_builds_seven_columns_in_stored_order():
    bars = [
        mc.OhlcvBar(at(10), None, 2.0, NAN, 1.0, 1.5, 7.0),
        mc.OhlcvBar(None, at(9, 59), 1.0, 2.0, 0.5, 1.5, NAN),
    ]
    df = mc.Ohlcv.from_bars(bars).to_pandas()
    assert isinstance(df, pd.DataFrame)
    assert list(df.columns) == COLUMNS and len(df) == 2
    assert df["open_time"].iloc[0] == at(10) and pd.isna(df["open_time"].iloc[1])
    assert pd.isna(df["close_time"].iloc[0]) and df["close_time"].iloc[1] == at(9, 59)
    assert str(df["open_time"].dt.tz) == "UTC"
    assert same(list(df["high"]), [NAN, 2.0]) and same(list(df["volume"]), [7.0, NAN])


def test_to_pandas_of_an_empty_list():
    df = mc.Ohlcv().to_pandas()
    assert list(df.columns) == COLUMNS and len(df) == 0


def test_to_pandas_without_pandas(monkeypatch):
    o = mc.Ohlcv.from_bars([mc.OhlcvBar(at(10), open=1.0)])
    monkeypatch.setitem(sys.modules, "pandas", None)
    with pytest.raises(ImportError):
        o.to_pandas()
    monkeypatch.undo()
    assert len(o) == 1 and len(o.to_pandas()) == 1


@pytest.mark.parametrize(
    "bars",
    [
        [
            mc.OhlcvBar(at(9), at(9, 59, 59, 999999), 1.0, 2.0, 0.5, 1.5, 10.0),
            mc.OhlcvBar(None, at(10, 59), NAN, -0.0, math.inf, -math.inf, 1e-300),
            mc.OhlcvBar(utc(1969, 12, 31, 23, 59, 59, 1), None, 5.0, NAN, NAN, NAN, NAN),
        ],
        [mc.OhlcvBar(None, None, 1.0), mc.OhlcvBar(None, None, 2.0)],
        [],
    ],
    ids=["mixed", "no-times", "empty"],
)
def test_round_trip(bars):
    src = mc.Ohlcv.from_bars(bars)
    back = mc.Ohlcv.from_pandas(src.to_pandas())
    assert reprs(back) == reprs(src)
