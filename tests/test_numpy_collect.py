"""numpy arrays as the series of `collect`: an array of a plain numeric dtype
is read from its memory, every other array element by element; both give
exactly what the same values give as a list."""

import math

import pytest

from mivra_content import _lib

from conftest import src_ctx

np = pytest.importorskip("numpy")

EMA = _lib.Incr_fn_ema_53239c
HIGHEST = _lib.Incr_fn_highest_515684
CROSS = _lib.Incr_fn_cross_fa2f9c
BOLLINGER = _lib.Incr_fn_bollinger_bands_e291c1
BARSSINCE = _lib.Incr_fn_barssince_8bb6c6

N = 12


class Elementwise(np.ndarray):
    """An ndarray subclass: read element by element, through its scalars."""


def floats(big=1e300):
    return [3.0, -0.0, math.nan, big, 2.5, math.inf, 5e-324, 7.25, -4.0, math.nan, 1.0 / 3.0, 9.0]


def walk():
    return [100.0 + ((i * 37) % 11) - 5.5 for i in range(N)]


ARRAYS = {
    "float64": lambda: np.array(floats(), dtype=np.float64),
    "float32": lambda: np.array(floats(big=3e38), dtype=np.float32),  # rounded once, then widened exactly
    "float16": lambda: np.array(walk(), dtype=np.float16),
    "int64": lambda: np.array([2**63 - 1, -2**63, 2**53 + 1, -(2**53) - 1, 0, 7, -7, 1, 2, 3, 4, 5],
                              dtype=np.int64),
    "uint64": lambda: np.array([2**64 - 1, 2**63 + 1025, 2**53 + 1, 0, 1, 2, 3, 4, 5, 6, 7, 8], dtype=np.uint64),
    "int8": lambda: np.array([-128, 127, 0, 1, -1, 5, 6, 7, 8, 9, 10, 11], dtype=np.int8),
    "uint16": lambda: np.array(range(60000, 60000 + N), dtype=np.uint16),
    "int32": lambda: np.array(range(-2**31, -2**31 + N), dtype=np.int32),
    "bool": lambda: np.array([i % 3 == 0 for i in range(N)]),
    "non-contiguous": lambda: np.array(walk() * 2)[::2],
    "reversed": lambda: np.array(walk())[::-1],
    "byte-swapped": lambda: np.array(walk(), dtype=">f8"),
    "empty": lambda: np.array([], dtype=np.float64),
    "shorter than the bars": lambda: np.array(walk()[:5]),
    "column of a 2-d array": lambda: np.array([walk(), walk()]).T[:, 0],
}


def run(cls, *args, **kwargs):
    return repr(cls(src_ctx(N)).collect(*args, **kwargs))


@pytest.mark.parametrize("name", list(ARRAYS))
@pytest.mark.parametrize("collect", [
    lambda xs: run(EMA, xs, 3),
    lambda xs: run(HIGHEST, xs, 4),
    lambda xs: run(BOLLINGER, xs, 3),
    lambda xs: run(CROSS, xs, xs[::-1] if isinstance(xs, list) else xs[::-1].copy()),
], ids=["ema", "highest", "bollinger", "cross"])
def test_float_series_from_arrays_equal_the_same_values_as_a_list(name, collect):
    a = ARRAYS[name]()
    want = collect(a.tolist())
    assert collect(a) == want
    assert collect(a.view(Elementwise)) == want


@pytest.mark.parametrize("a", [
    np.array([i % 3 == 0 for i in range(N)]),
    np.array([i % 3 == 0 for i in range(2 * N)])[::2],
    np.array([2, 0, 1, 0, 255] + [0] * (N - 5), dtype=np.uint8).view(np.bool_),  # any nonzero byte is true
    np.array([], dtype=np.bool_),
], ids=["bool", "non-contiguous", "bytes other than 0 and 1", "empty"])
def test_boolean_series_from_arrays_equal_the_same_values_as_a_list(a):
    want = run(BARSSINCE, a.tolist())
    assert run(BARSSINCE, a) == want
    assert run(BARSSINCE, a.view(Elementwise)) == want


def test_an_integer_array_is_no_boolean_series():
    with pytest.raises(TypeError, match="argument '_13454_condition'.*cannot be converted to 'PyBool'"):
        BARSSINCE(src_ctx(3)).collect(np.array([1, 0, 1]))


def test_a_zero_dimensional_array_is_refused_as_before():
    with pytest.raises(TypeError, match="argument '_13485_src'"):
        EMA(src_ctx(3)).collect(np.array(1.0), 2)
