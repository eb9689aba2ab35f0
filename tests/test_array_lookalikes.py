"""Only numpy's own ndarray is read through the memory its array interface
points at. A class that merely borrows its names (module "numpy", class
"ndarray") and gives a bogus address is read element by element like any
other sequence, and so is an instance of any other type that a stand-in
numpy module offers as its `ndarray`; read through that address, it would
crash the interpreter (or hand out the memory of some other object), so
each case runs in a child process."""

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


STAND_IN_CHILD = r"""
import struct, sys, types
sys.path.insert(0, sys.argv[1])
case = sys.argv[2]

# The type that the stand-in offers as `ndarray`, and a maker of its
# instances: each takes an array interface, and a twin made without one
# gives what it must give (the element path's result or error).
STAND_INS = {
    "type": (type, lambda: type("Arr", (), {})),
    "SimpleNamespace": (types.SimpleNamespace, types.SimpleNamespace),
    "ModuleType": (types.ModuleType, lambda: types.ModuleType("arr")),
    "FunctionType": (types.FunctionType, lambda: lambda: None),
    "Exception": (Exception, Exception),
    # A sequence (no attribute can be planted on it): read as a list is.
    "range": (range, lambda: range(1, 5)),
}
kind, make = STAND_INS[case]
sys.modules["numpy"] = types.ModuleType("numpy")
sys.modules["numpy"].ndarray = kind

import mivra_core
from mivra_content import _lib
from conftest import src_ctx

# Memory that is no array: the head of a live object, and an address no
# process owns.
SECRET = struct.pack("<4d", 11.0, 22.0, 33.0, 44.0)
ADDRESSES = [id(SECRET), 8]


def outcome(call, obj):
    try:
        return "result", repr(call(obj))
    except Exception as e:
        return "error", type(e).__name__, str(e)


collects = {
    "sma": lambda xs: _lib.Incr_fn_sma_82fb46(src_ctx(4)).collect(xs, 1),
    "barssince": lambda xs: _lib.Incr_fn_barssince_8bb6c6(src_ctx(4)).collect(xs),
    "from_pandas": lambda xs: mivra_core.Ohlcv.from_pandas(types.SimpleNamespace(open=xs)).open,
}
for name, call in collects.items():
    for address in ADDRESSES:
        for typestr in ("<f8", "|b1"):
            obj = make()
            want = outcome(call, list(obj) if isinstance(obj, range) else make())
            face = {"shape": (4,), "typestr": typestr, "data": (address, False), "strides": None, "version": 3}
            if not isinstance(obj, range):
                obj.__array_interface__ = face
                obj.ndim, obj.dtype = 1, types.SimpleNamespace(str="<f8")
                obj.tobytes = lambda: SECRET
            got = outcome(call, obj)
            assert got == want, (name, hex(address), typestr, got, want)
"""


@pytest.mark.parametrize("stand_in", ["type", "SimpleNamespace", "ModuleType", "FunctionType", "Exception", "range"])
def test_a_built_in_type_offered_as_ndarray_is_no_array(stand_in):
    # A class of the stand-in's own making is refused as a heap type (the
    # test above), but a stand-in may offer a built-in type whose instances
    # take any attribute: such an instance gets the element path's result or
    # error, never memory read through the address it names.
    here = __file__.rsplit("/", 1)[0]
    out = subprocess.run([sys.executable, "-c", STAND_IN_CHILD, here, stand_in], capture_output=True, text=True,
                         timeout=60)
    assert out.returncode == 0, (out.returncode, out.stderr)


@pytest.mark.parametrize("make, cls, args", [
    (lambda n: __import__("numpy").arange(float(n)), "Incr_fn_sma_82fb46", (1,)),
    (lambda n: __import__("numpy").arange(n) % 3 == 0, "Incr_fn_barssince_8bb6c6", ()),
], ids=["float column", "bool column"])
def test_numpy_own_ndarray_is_still_read_from_its_memory(make, cls, args):
    # numpy's ndarray passes every test the stand-ins fail. Either path gives
    # the same values, so the path taken shows in the cost alone: the
    # element path boxes every element, the memory is copied in one go. A
    # subclass view (always read element by element) of the same array is
    # the yardstick. The least CPU time of several calls after a first is
    # compared: a single call's copy may land on fresh pages, which cost
    # more than the copy, and their number depends on the heap's history.
    # Measured that way the element path costs 50 to 600 times as much, with
    # or without sanitizers and beside busy processes; with the fast path
    # switched off, 1.2 to 4 times as much (the view's elements take a
    # slower way). The bound, 15, is more than three times from each.
    np = pytest.importorskip("numpy")
    from mivra_content import _lib
    from conftest import least_cpu_seconds, src_ctx

    class Elementwise(np.ndarray):
        pass

    a = make(500_000)
    view = a.view(Elementwise)

    def collect(xs):
        return getattr(_lib, cls)(src_ctx(8)).collect(xs, *args)

    assert collect(a) == collect(view)
    own = least_cpu_seconds(lambda: collect(a))
    elementwise = least_cpu_seconds(lambda: collect(view))
    if own == 0:
        pytest.skip("the process clock is too coarse to time one copy")
    assert own * 15 < elementwise, (own, elementwise)
