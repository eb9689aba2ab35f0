"""A signal handler may call the very long call it interrupted, which
reaches the same look for signals and runs the handler again: handlers nest.
Python's recursion limit must end such a nesting before the C stack does, so
no call keeps a large buffer on the C stack across its look for signals.

Each case runs in a child process with a small C stack (512 KB) and a low
recursion limit, where a call that kept a few kilobytes per level on the
stack would overflow it long before the limit: the child must end with
RecursionError, not a crash. The handler runs at the call's first look for
signals with no timing involved: the next signal is set pending from C and
the call is made by the same C-level iteration.
"""

import os
import resource
import subprocess
import sys

import pytest

pytestmark = pytest.mark.skipif(sys.platform == "win32", reason="needs POSIX signals")

TESTS = os.path.dirname(os.path.abspath(__file__))

CHILD = r"""
import ctypes, functools, operator, signal, sys
sys.path.insert(0, sys.argv[1])
import mivra_core as mc
from mivra_content import _lib
from conftest import backtest_over, daily_bars

# Past one block of items between two looks for signals in a conversion to
# Python objects, and many windows of bars for a bar loop.
N = 65_537
bars = daily_bars(N)
ohlcv = mc.Ohlcv.from_bars(bars)
ran = backtest_over(bars)[0]
ran.signal_list([None] * N)
closes = ohlcv.close


def make_call(name):
    # A C-level callable: a Python function would run the pending handler
    # as it starts, before the call under test looks for signals.
    if name == "bars":
        return functools.partial(operator.attrgetter("bars"), ohlcv)
    if name == "open_time":
        return functools.partial(operator.attrgetter("open_time"), ohlcv)
    if name == "equity_list":
        return functools.partial(operator.attrgetter("equity_list"), ran)
    if name == "collect":
        sma = _lib.Incr_fn_sma_82fb46(mc.Ctx(ohlcv, mc.Sym.BTC_USD()))
        return functools.partial(sma.collect, closes, 3)
    raise AssertionError(name)


arm = ctypes.pythonapi.PyErr_SetInterruptEx
arm.argtypes = [ctypes.c_int]
name = sys.argv[2]
depth = 0


def nested_call():
    call = make_call(name)
    list(map(operator.methodcaller("__call__"), [functools.partial(arm, signal.SIGUSR1), call]))


def handler(signum, frame):
    global depth
    depth += 1
    nested_call()


signal.signal(signal.SIGUSR1, handler)
sys.setrecursionlimit(200)
try:
    nested_call()
except RecursionError:
    print("RecursionError", depth > 10)
except ctypes.ArgumentError as e:  # the limit reached while arming the next signal
    assert "RecursionError" in str(e), e
    print("RecursionError", depth > 10)
"""


def small_stack():
    soft, hard = resource.getrlimit(resource.RLIMIT_STACK)
    limit = 512 * 1024
    resource.setrlimit(resource.RLIMIT_STACK, (limit if hard == resource.RLIM_INFINITY else min(limit, hard), hard))


@pytest.mark.parametrize("call", ["bars", "open_time", "equity_list", "collect"])
def test_nested_handlers_end_in_recursion_error(call):
    out = subprocess.run([sys.executable, "-c", CHILD, TESTS, call], capture_output=True, text=True,
                         timeout=300, preexec_fn=small_stack)
    assert (out.returncode, out.stdout.strip()) == (0, "RecursionError True"), out.stderr[-3000:]
