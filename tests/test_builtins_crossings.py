import math

import pytest

from mivra_content._lib import Incr_fn_cross_fa2f9c as Cross
from mivra_content._lib import Incr_fn_crossover_496caf as Crossover
from mivra_content._lib import Incr_fn_crossunder_1c3007 as Crossunder

from conftest import PerBar, evaluate, src_ctx

nan = math.nan
inf = math.inf
F, T, _ = False, True, None


# two bars of each source; results of crossover, crossunder and cross per bar
@pytest.mark.parametrize("a, b, over, under, cross", [
    ([1, 2], [1, 1], [F, T], [F, F], [F, F]),    # touched, now above: not a cross
    ([0, 2], [1, 1], [F, T], [F, F], [F, T]),
    ([1, 0], [1, 1], [F, F], [F, T], [F, F]),    # touched, now below
    ([2, 0], [1, 1], [F, F], [F, T], [F, T]),
    ([0, 1], [1, 1], [F, F], [F, F], [F, F]),    # equal now
    ([2, 2], [1, 2], [F, F], [F, F], [F, F]),
    ([nan, 2], [1, 1], [_, F], [_, F], [_, F]),  # a NaN previous value never crosses
    ([0, 2], [1, nan], [F, _], [F, _], [F, _]),
    ([-inf, inf], [0, 0], [F, T], [F, F], [F, T]),
])
def test_crossings(a, b, over, under, cross):
    for cls, want in [(Crossover, over), (Crossunder, under), (Cross, cross)]:
        assert evaluate(cls, PerBar(a), PerBar(b), ctx=lambda: src_ctx(2)) == want, cls.__name__


@pytest.mark.parametrize("cls", [Crossover, Crossunder, Cross])
def test_missing_sources_give_none(cls):
    ctx = src_ctx(3)
    ind = cls(ctx)
    ctx.next()
    assert ind.next() is None
    assert ind.next(1.0) is None
    assert cls(src_ctx(3)).collect() == [None] * 3
    # the second source ends after bar 0
    assert cls(src_ctx(3)).collect([1.0, 2.0, 3.0], [0.0]) == [False, None, None]
