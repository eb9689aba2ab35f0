"""A numpy array that Python code frees or changes while a column is being
copied from it. The indicators read an array through the address its array
interface gives, the pandas bridge through its bytes (tobytes(), a bytes
object of its own); either way, once the array's address, length or dtype
has been read, no Python code may run until the copy is done: neither a
signal handler (any call that looks for pending signals runs the handlers)
nor a finalizer (run by a collection, which any allocation of a tracked
object may set off). Whatever that code does to the array, the column is the
array as it was before the code ran or as it is after, never freed memory
and never bytes taken for another dtype than theirs.

Each case runs in a child process, so that a crash fails one case instead of
the whole run; under the sanitizer build a read of freed memory is reported
there and ends the child.
"""

import os
import subprocess
import sys
import warnings

import pytest

np = pytest.importorskip("numpy")
pytestmark = pytest.mark.skipif(sys.platform == "win32", reason="needs POSIX signals")

TESTS = os.path.dirname(os.path.abspath(__file__))

PRELUDE = r"""
import ctypes, functools, gc, operator, signal, sys, types, warnings
sys.path.insert(0, sys.argv[1])
import numpy as np
import mivra_core
from mivra_content import _lib
from conftest import src_ctx

BARS = 8
# Large enough for memory of its own, given back to the system when the
# array shrinks: a read of it after that faults even without the sanitizer.
N = 5_000_000
kept = []


def quietly(change):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")  # numpy warns of refcheck=False and of a dtype set in place
        change()


def shrink(a):
    quietly(lambda: a.resize(1, refcheck=False))
    kept.append(np.full(N, 7, dtype=a.dtype))  # other values, where the freed memory may be reused


def retype(a):
    def change():
        a.dtype = np.int64
        a[:] = np.arange(10, 10 * (len(a) + 1), 10)
    quietly(change)


# A C-level call that reads the array (made ready beforehand, so that no
# Python code runs as it starts); its result as text to compare (NaN and
# all); the array; what Python code does to it, and whether it did (so that
# a case whose change never happened cannot pass).
CASES = {
    "float column": (lambda xs: functools.partial(_lib.Incr_fn_sma_82fb46(src_ctx(BARS)).collect, xs, 1),
                     repr, lambda: np.arange(float(N)), shrink, lambda a: len(a) == 1),
    "bool column": (lambda xs: functools.partial(_lib.Incr_fn_barssince_8bb6c6(src_ctx(BARS)).collect, xs),
                    repr, lambda: np.arange(N) % 3 == 0, shrink, lambda a: len(a) == 1),
    "pandas float64 column": (lambda xs: functools.partial(mivra_core.Ohlcv.from_pandas, types.SimpleNamespace(open=xs)),
                              lambda out: repr(out.open), lambda: np.array([1.5, 2.5, 3.5, 4.5]), retype,
                              lambda a: a.dtype == np.int64),
}
call_on, result_of, make, change, changed = CASES[sys.argv[2]]


def read(xs):
    return result_of(call_on(xs)())


def as_list(a):
    # The same values as a list, read element by element: the first BARS
    # are all that a collect over BARS bars reads.
    return a[:BARS].tolist()


a = make()
before = read(as_list(a))
change(a)
after = read(as_list(a))
assert before != after, before
"""

# The handler runs at the first look for signals inside the call (a pending
# signal is set from C and the call made by the same C-level iteration, so
# the interpreter gets no chance to run it before), or after the call when
# nothing in it looks. Nothing between the start of the call and the end of
# the copy looks, so the copy is of the array as it was before.
SIGNAL_BODY = r"""
arm = ctypes.pythonapi.PyErr_SetInterruptEx
arm.argtypes = [ctypes.c_int]
a = make()
signal.signal(signal.SIGUSR1, lambda signum, frame: change(a))
got = result_of(list(map(operator.methodcaller("__call__"), [functools.partial(arm, signal.SIGUSR1), call_on(a)]))[1])
assert changed(a)
assert got == before, (got, before)
"""

# A finalizer run by the collector at the k-th allocation of a tracked object
# from the start of the call, for each k up to past the call's last: it lands
# before the array is described, in the middle of that (numpy reads the
# address before it makes the rest of the interface dict), or after the
# copy. The column is the array before or after the change, whichever it
# met. (Which allocations count depends on the interpreter's free lists: on
# this one, the float column's count stops in numpy's window, the boolean
# column's does not, so the boolean column is left to the signal test.)
COLLECTOR_BODY = r"""
class Finalizer:
    def __del__(self):
        change(self.array)


threshold = gc.get_threshold()
for k in range(1, 25):
    a = make()
    gc.collect()
    trash = Finalizer()
    trash.array, trash.cycle = a, trash
    del trash  # garbage now, freed by the next collection only
    call = call_on(a)
    gc.set_threshold(gc.get_count()[0] + k)
    got = result_of(call())
    reached = changed(a)
    gc.set_threshold(*threshold)
    gc.collect()
    kept.clear()
    assert changed(a), k
    assert got in (before, after), (k, got, before, after)
assert not reached, "the call may make more allocations than were tried"
"""


def run_child(body, case):
    out = subprocess.run([sys.executable, "-c", PRELUDE + body, TESTS, case], capture_output=True, text=True,
                         timeout=300)
    # A sanitizer's report opens with its kind of error and ends with a long
    # summary: both ends are shown.
    assert out.returncode == 0, (out.returncode, out.stderr[:1500], out.stderr[-1500:])


@pytest.mark.parametrize("case", ["float column", "bool column"])
def test_an_array_shrunk_by_a_signal_handler_during_collect(case):
    run_child(SIGNAL_BODY, case)


def can_set_dtype():
    a = np.zeros(1)
    try:
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            a.dtype = np.int64
    except (AttributeError, TypeError):
        return False
    return True


@pytest.mark.parametrize("case", ["float column", "pandas float64 column"])
def test_an_array_changed_by_a_finalizer_while_it_is_read(case):
    if case.startswith("pandas") and not can_set_dtype():
        pytest.skip("this numpy sets no array's dtype in place")
    run_child(COLLECTOR_BODY, case)


# numpy describes the fields of a structured dtype with a Python helper while
# it makes the array interface, after it has put the address in: a handler
# that runs there and grows the array (freeing its memory) and gives it a
# plain dtype would leave an interface that passes every check and points at
# freed memory. Such an array is never asked for its interface: it is read
# element by element, which refuses its elements (or, had the handler run
# before, reads the plain array it left).
STRUCTURED_CHILD = r"""
import ctypes, functools, operator, signal, sys, warnings
sys.path.insert(0, sys.argv[1])
import numpy as np
from mivra_content import _lib
from conftest import src_ctx

dtype, plain, cls = eval(sys.argv[2]), sys.argv[3], sys.argv[4]
arm = ctypes.pythonapi.PyErr_SetInterruptEx
arm.argtypes = [ctypes.c_int]
a = np.zeros(4, dtype=dtype)


def handler(signum, frame):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        a.resize(1_000_000, refcheck=False)
        a.dtype = np.dtype(plain)


signal.signal(signal.SIGUSR1, handler)
indicator = getattr(_lib, cls)(src_ctx(8))
args = (a, 1) if plain == "<f8" else (a,)
try:
    got = list(map(operator.methodcaller("__call__"), [functools.partial(arm, signal.SIGUSR1),
                                                      functools.partial(indicator.collect, *args)]))[1]
except TypeError:
    got = "refused"
assert a.dtype == np.dtype(plain), a.dtype
want = getattr(_lib, cls)(src_ctx(8)).collect(a[:8].tolist(), *args[1:])
assert got in ("refused", want), got
"""


# The dtypes: plain fields, and unions whose type string is that of their
# plain base.
@pytest.mark.parametrize("dtype, plain, cls", [
    ('[("x", "<f8")]', "<f8", "Incr_fn_sma_82fb46"),
    ('[("x", "?")]', "?", "Incr_fn_barssince_8bb6c6"),
    ('np.dtype(("<f8", [("x", "<f8")]))', "<f8", "Incr_fn_sma_82fb46"),
    ('np.dtype(("<i4", {"re": ("<i2", 0), "im": ("<i2", 2)}))', "<f8", "Incr_fn_sma_82fb46"),
    ('np.dtype(("?", [("b", "?")]))', "?", "Incr_fn_barssince_8bb6c6"),
], ids=["float fields", "bool fields", "float union", "int union", "bool union"])
def test_a_structured_array_is_not_read_through_its_address(dtype, plain, cls):
    out = subprocess.run([sys.executable, "-c", STRUCTURED_CHILD, TESTS, dtype, plain, cls], capture_output=True,
                         text=True, timeout=300)
    assert out.returncode == 0, (out.returncode, out.stderr[:1500], out.stderr[-1500:])
