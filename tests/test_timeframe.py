"""Timeframe: parsers, forms, spans and the annualization rule."""

import datetime as dt

import pytest

from mivra_core import Timeframe

KINDS = ["Years", "Months", "Weeks", "Days", "Hours", "Minutes", "Seconds", "Ticks", "Ranges"]
LETTERS = dict(zip(KINDS, "YMWDhmsTR"))
PROPS = [k.lower() for k in KINDS]


def kind_of(tf):
    return repr(tf)


@pytest.mark.parametrize("text,expected", [
    ("15m", "Minutes(15)"),
    ("1D", "Days(1)"),
    ("0D", "Days(0)"),
    ("007m", "Minutes(7)"),
    ("m15", "Minutes(15)"),
    ("4h", "Hours(4)"),
    ("100T", "Ticks(100)"),
    ("3R", "Ranges(3)"),
    ("2W", "Weeks(2)"),
    ("1Y", "Years(1)"),
    ("6M", "Months(6)"),
    ("30s", "Seconds(30)"),
    (f"{2**64 - 1}s", f"Seconds({2**64 - 1})"),
    # Not timeframes: everything reads as Unknown.
    ("1h2", "Unknown"),       # digits on both sides of the letter
    ("1d", "Unknown"),
    ("1H", "Unknown"),
    ("", "Unknown"),
    ("?", "Unknown"),
    (" 5m", "Unknown"),
    ("5m ", "Unknown"),
    ("5min", "Unknown"),
    ("-5m", "Unknown"),
    ("+5m", "Unknown"),
    ("5", "Unknown"),
    ("m", "Unknown"),
    (f"{2**64}s", "Unknown"),
    ("\uff15m", "Unknown"),   # full-width five
    ("\u0665m", "Unknown"),   # Arabic-Indic five
    ("5m\u00e9", "Unknown"),
    ("5\ud800m", "Unknown"),  # a lone surrogate has no UTF-8 form: still just not a timeframe
    ("\udc00", "Unknown"),
])
def test_from_str(text, expected):
    assert repr(Timeframe.from_str(text)) == expected


@pytest.mark.parametrize("kind", KINDS)
@pytest.mark.parametrize("count", [0, 1, 15, 2**64 - 1])
def test_text_form_reads_back(kind, count):
    tf = getattr(Timeframe, kind)(count)
    assert str(tf) == f"{count}{LETTERS[kind]}"
    assert repr(tf) == f"{kind}({count})"
    back = Timeframe.from_str(str(tf))
    assert repr(back) == repr(tf)


def test_unknown_forms_and_properties():
    tf = Timeframe.Unknown()
    assert str(tf) == "?"
    assert repr(tf) == "Unknown"
    assert tf.unknown is True
    assert all(getattr(tf, p) is None for p in PROPS)
    assert repr(Timeframe.from_str(str(tf))) == "Unknown"


@pytest.mark.parametrize("kind", KINDS)
def test_count_properties(kind):
    tf = getattr(Timeframe, kind)(5)
    for prop in PROPS:
        assert getattr(tf, prop) == (5 if prop == kind.lower() else None)
    assert tf.unknown is False


@pytest.mark.parametrize("tf,span", [
    (Timeframe.Months(1), dt.timedelta(days=30)),
    (Timeframe.Years(1), dt.timedelta(days=365)),
    (Timeframe.Weeks(2), dt.timedelta(days=14)),
    (Timeframe.Seconds(90), dt.timedelta(minutes=1, seconds=30)),
    (Timeframe.Hours(36), dt.timedelta(days=1, hours=12)),
    (Timeframe.Days(0), dt.timedelta(0)),
])
def test_duration(tf, span):
    assert tf.duration == span


@pytest.mark.parametrize("tf", [Timeframe.Ticks(100), Timeframe.Ranges(1), Timeframe.Unknown()])
def test_duration_without_span(tf):
    with pytest.raises(ValueError, match="^Invalid timeframe$"):
        tf.duration


@pytest.mark.parametrize("tf", [
    Timeframe.Seconds(9223372036854776),   # beyond (2**63 - 1) milliseconds
    Timeframe.Years(2**63),                 # would wrap if multiplied naively
    Timeframe.Days(2**64 - 1),
    Timeframe.Days(10**9),                  # fits the span, not a Python timedelta
])
def test_duration_out_of_range(tf):
    with pytest.raises(OverflowError):
        tf.duration


@pytest.mark.parametrize("span,expected", [
    (dt.timedelta(days=7), "Weeks(1)"),
    (dt.timedelta(days=30), "Months(1)"),
    (dt.timedelta(days=360), "Months(12)"),
    (dt.timedelta(days=364), "Months(12)"),
    (dt.timedelta(days=365), "Years(1)"),
    (dt.timedelta(days=366), "Years(1)"),
    (dt.timedelta(days=13), "Weeks(1)"),
    (dt.timedelta(hours=36), "Days(1)"),
    (dt.timedelta(minutes=90), "Hours(1)"),
    (dt.timedelta(seconds=59.9), "Seconds(59)"),
    (Timeframe.Days(7).duration, "Weeks(1)"),
])
def test_from_duration(span, expected):
    assert repr(Timeframe.from_duration(span)) == expected


@pytest.mark.parametrize("span", [
    dt.timedelta(seconds=0.5), dt.timedelta(0), dt.timedelta(days=-1), dt.timedelta(days=-400),
])
def test_from_duration_refuses_empty_or_negative_spans(span):
    with pytest.raises(ValueError, match="^Invalid duration$"):
        Timeframe.from_duration(span)


def test_no_comparison_of_its_own():
    a = Timeframe.Days(1)
    assert a != Timeframe.Days(1)
    assert a == a
