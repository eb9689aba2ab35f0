"""The runtime under the indicator classes: the bar loop, the cursor it
shares, the built-in series as the classes see them, and the main script."""

import math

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
