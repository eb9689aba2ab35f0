"""Only numpy's own ndarray is read through the memory its array interface
points at. A class that merely borrows its names (module "numpy", class
"ndarray") and gives a bogus address is read element by element like any
other sequence; read through that address, it would crash the interpreter,
so each case runs in a child process."""

import subprocess
import sys

import pytest

CHILD = r"""
import struct, sys, types
sys.path.insert(0, sys.argv[1])
setup = sys.argv[2]
if setup == "numpy imported":
    import numpy
import mivra_core
from mivra_content import _lib
from conftest import price_ctx

VALUES = [1.0, 2.0, 4.0, 3.0]


class ndarray(list):
    # Everything the array readers look at, none of it true: an address no
    # process owns, and bytes that are not the elements.
    __module__ = "numpy"
    ndim = 1
    dtype = types.SimpleNamespace(str="<f8")

    @property
    def __array_interface__(self):
        return {"shape": (len(self),), "typestr": "<f8", "data": (8, False), "strides": None, "version": 3}

    def tobytes(self):
        return struct.pack("<%dd" % len(self), *[99.0] * len(self))


if setup == "numpy stand-in":
    sys.modules["numpy"] = types.ModuleType("numpy")
    sys.modules["numpy"].ndarray = ndarray
# Nothing imported numpy along the way: each case is what it says.
assert ("numpy" in sys.modules) == (setup != "numpy not imported")

sma = lambda xs: repr(_lib.Incr_fn_sma_82fb46(price_ctx(close=VALUES)).collect(xs, 3))
assert sma(ndarray(VALUES)) == sma(list(VALUES)), sma(ndarray(VALUES))
opens = lambda xs: mivra_core.Ohlcv.from_pandas(types.SimpleNamespace(open=xs)).open
assert opens(ndarray(VALUES)) == VALUES, opens(ndarray(VALUES))
"""


@pytest.mark.parametrize("setup", ["numpy imported", "numpy not imported", "numpy stand-in"])
def test_an_ndarray_lookalike_is_read_element_by_element(setup):
    if setup == "numpy imported":
        pytest.importorskip("numpy")
    here = __file__.rsplit("/", 1)[0]
    out = subprocess.run([sys.executable, "-c", CHILD, here, setup], capture_output=True, text=True, timeout=60)
    assert out.returncode == 0, (out.returncode, out.stderr)
