"""A sequence's length is asked as list() asks it: a TypeError from __len__
means it tells none, and the sequence is read by iteration all the same; any
other exception __len__ raises reaches the caller unchanged."""

import types

import pytest

import mivra_core as mc
from mivra_content import _lib

from conftest import at, bar, price_ctx, reprs

CLOSES = [1.0, 2.0, 4.0, 3.0]


def failing_len(exc):
    """A list subclass whose __len__ raises `exc`; it iterates as a list."""

    class FailingLen(list):
        def __len__(self):
            raise exc

    return FailingLen


def frame(**columns):
    return types.SimpleNamespace(**columns)


READERS = {
    "sma.collect": lambda make: repr(_lib.Incr_fn_sma_82fb46(price_ctx(close=CLOSES)).collect(make(CLOSES), 2)),
    "expectancy": lambda make: mc.expectancy(make([1.0, -2.0, 4.0])),
    "max_drawdown_from_equity": lambda make: mc.max_drawdown_from_equity(make([100.0, 90.0, 120.0, 60.0])),
    "Ohlcv.from_bars": lambda make: reprs(mc.Ohlcv.from_bars(make([bar(0), bar(1)]))),
    "Ohlcv.from_pandas prices": lambda make: mc.Ohlcv.from_pandas(frame(open=make([1.0, 2.0]))).open,
    "Ohlcv.from_pandas times": lambda make: mc.Ohlcv.from_pandas(frame(open_time=make([at(9), at(10)]))).open_time,
    "Signal.from_dict": lambda make: repr(mc.Signal.from_dict({"kind": {"kind": "Hold", "value": make([])}})),
}


@pytest.mark.parametrize("exc", [KeyboardInterrupt, ValueError, MemoryError])
@pytest.mark.parametrize("reader", list(READERS))
def test_an_error_from_len_propagates_unchanged(reader, exc):
    with pytest.raises(exc, match="^__len__ refused$") as caught:
        READERS[reader](failing_len(exc("__len__ refused")))
    assert caught.type is exc


@pytest.mark.parametrize("reader", list(READERS))
def test_a_type_error_from_len_reads_by_iteration(reader):
    assert READERS[reader](failing_len(TypeError("no length"))) == READERS[reader](list)


@pytest.mark.parametrize("kind", [{"kind": "Hold", "value": None}, {"value": None, "kind": "CloseAll"}])
def test_a_payload_without_length_is_counted_by_iteration(kind):
    # The count is in the refusal, worded by the order of the two keys.
    def refusal(value):
        with pytest.raises(ValueError) as caught:
            mc.Signal.from_dict({"kind": {**kind, "value": value}})
        return str(caught.value)

    assert refusal(failing_len(TypeError("no length"))([0.0, 1.0])) == refusal([0.0, 1.0])
