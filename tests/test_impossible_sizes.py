"""A size the machine cannot hold is a MemoryError, raised before anything
changes: the native containers refuse such a reservation (std::length_error
or std::bad_alloc), and the boundary maps both to MemoryError."""

import pytest

import mivra_core as mc
from mivra_content import _lib

from conftest import bar, price_ctx

HUGE = 2**62


class ClaimsHuge(list):
    """A list whose length claims more items than any machine holds."""

    def __len__(self):
        return HUGE


def sma(ctx):
    return _lib.Incr_fn_sma_82fb46(ctx)


CLOSES = [1.0, 2.0, 4.0, 3.0, 5.0]


@pytest.mark.parametrize("call", [
    pytest.param(lambda: sma(price_ctx(close=CLOSES)).collect(range(HUGE), 3), id="sma.collect"),
    pytest.param(lambda: mc.expectancy(range(HUGE)), id="expectancy"),
    pytest.param(lambda: mc.Ohlcv.from_bars(ClaimsHuge([bar(0), bar(1)])), id="Ohlcv.from_bars"),
    pytest.param(lambda: mc.max_drawdown_from_equity(ClaimsHuge([100.0, 90.0])), id="max_drawdown_from_equity"),
])
def test_impossible_size_is_a_memory_error(call):
    with pytest.raises(MemoryError):
        call()


def test_indicator_state_is_unchanged_after_the_refusal():
    # Neither the indicator nor its cursor moved: the run afterwards is a fresh one's.
    refused, fresh = sma(price_ctx(close=CLOSES)), sma(price_ctx(close=CLOSES))
    with pytest.raises(MemoryError):
        refused.collect(range(HUGE), 3)
    assert repr(refused.collect(CLOSES, 3)) == repr(fresh.collect(CLOSES, 3))
