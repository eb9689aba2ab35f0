import math

import pytest

from mivra_content._lib import Incr_fn_highest_515684 as Highest
from mivra_content._lib import Incr_fn_highestbars_9944b7 as HighestBars
from mivra_content._lib import Incr_fn_lowest_4521ed as Lowest
from mivra_content._lib import Incr_fn_lowestbars_1251ee as LowestBars

from conftest import PerBar, evaluate, same_values, src_ctx

nan = math.nan
_ = None

NEAR_ZERO = [4, 6, 6, 2, nan, 5]
NEAR_ZERO_HIGH = ([4.0, 6.0, 6.0, 6.0, nan, 5.0], [0, 0, 0, -1, 0, 0])
NEAR_ZERO_LOW = ([4.0, 4.0, 6.0, 2.0, nan, 5.0], [0, -1, 0, 0, 0, 0])


# values, length, (highest, highestbars), (lowest, lowestbars)
@pytest.mark.parametrize("values, length, high, low", [
    # ties go to the older bar
    ([5, 7, 7, 3], 4, ([nan] * 3 + [7.0], [_, _, _, -2]), ([nan] * 3 + [3.0], [_, _, _, 0])),
    ([3, 3, 3], 3, ([nan, nan, 3.0], [_, _, -2]), ([nan, nan, 3.0], [_, _, -2])),
    # NaN inside the window is passed over; a NaN current value is the answer
    ([9, nan, 4], 3, ([nan, nan, 9.0], [_, _, -2]), ([nan, nan, 4.0], [_, _, 0])),
    ([1, 2, nan], 2, ([nan, 2.0, nan], [_, 0, 0]), ([nan, 1.0, nan], [_, -1, 0])),
    # NaN values count towards the warm-up
    ([nan, nan, 5], 3, ([nan, nan, 5.0], [_, _, 0]), ([nan, nan, 5.0], [_, _, 0])),
    ([4, 2, 6], 1, ([4.0, 2.0, 6.0], [0, 0, 0]), ([4.0, 2.0, 6.0], [0, 0, 0])),
    # 0 and below: the current value against the previous one only
    (NEAR_ZERO, 0, NEAR_ZERO_HIGH, NEAR_ZERO_LOW),
    (NEAR_ZERO, -5, NEAR_ZERO_HIGH, NEAR_ZERO_LOW),
    (NEAR_ZERO, -2**63, NEAR_ZERO_HIGH, NEAR_ZERO_LOW),
    (list(range(1, 16)), None, ([nan] * 13 + [14.0, 15.0], [_] * 13 + [0, 0]),
     ([nan] * 13 + [1.0, 2.0], [_] * 13 + [-13, -13])),
    ([1, 2, 3], 2**63 - 1, ([nan] * 3, [_] * 3), ([nan] * 3, [_] * 3)),
])
def test_extremes(values, length, high, low):
    for cls, want in [(Highest, high[0]), (HighestBars, high[1]), (Lowest, low[0]), (LowestBars, low[1])]:
        assert same_values(evaluate(cls, PerBar(values), length, ctx=lambda: src_ctx(len(values))), want), cls.__name__
