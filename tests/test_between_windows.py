"""What a signal handler may do while a long call checks for Ctrl-C between
two windows of bars: change the caller's lists and signals, or use the very
object running the loop. The call must neither crash nor read what changed
under it: it ends exactly as an undisturbed call does (or, where the handler
moves the object on itself, goes on from where the handler left it).

Each case runs in a child process, so that a crash fails one case instead of
the whole run. The handler runs at the first check inside the call with no
timing involved: a pending signal is set from C and the call is made by the
same C-level iteration, so the interpreter gets no chance to run the handler
before the call starts; a marker appended after the call proves the handler
ran inside it.
"""

import os
import subprocess
import sys

import pytest

pytestmark = pytest.mark.skipif(sys.platform == "win32", reason="needs POSIX signals")
resource = pytest.importorskip("resource")

TESTS = os.path.dirname(os.path.abspath(__file__))

PRELUDE = r"""
import ctypes, functools, operator, os, signal, sys, tempfile
sys.path.insert(0, sys.argv[1])
import mivra_core as mc
from mivra_content import _lib
from conftest import backtest_over, daily_bars

N = 700  # three windows of bars, two checks between them

_arm = ctypes.pythonapi.PyErr_SetInterruptEx
_arm.argtypes = [ctypes.c_int]


def during(call, action):
    # call() (a C-level callable) with action() run by the handler at the
    # first check for signals inside it.
    events = []

    def handler(signum, frame):
        if not events:
            events.append("handler")
            action()

    signal.signal(signal.SIGUSR1, handler)
    out = list(map(operator.methodcaller("__call__"),
                   [functools.partial(_arm, signal.SIGUSR1), call, functools.partial(events.append, "returned")]))
    assert events == ["handler", "returned"], events
    return out[1]


def long_id(name):
    # Longer than a short-string buffer: a stale read of a replaced id reads freed memory.
    return name + "-" + "x" * 40


def signal_with_id(signal, name):
    signal.id = long_id(name)
    return signal


def signal_items(pattern):
    if pattern == "runs":  # a few objects, repeated in runs
        up = signal_with_id(mc.Signal.Size(1.0), "up")
        down = signal_with_id(mc.Signal.Size(-1.0), "down")
        return [(up if i // 50 % 2 == 0 else down) if i % 7 else None for i in range(N)]
    # a new object on every bar
    return [signal_with_id(mc.Signal.EquityPct(0.2 + i % 5 * 0.1), "pct%d" % i) for i in range(N)]


def state(bt):
    return (repr(bt.equity_list), repr(bt.net_equity_list), bt.position_size,
            [t.to_dict() for t in bt.trades], bt.ctx.bar_index)


def fresh():
    return backtest_over(daily_bars(N))[0]


def captured(fn):
    # What fn writes to file descriptor 1 (the report bypasses sys.stdout).
    with tempfile.TemporaryFile() as f:
        saved = os.dup(1)
        os.dup2(f.fileno(), 1)
        try:
            fn()
        finally:
            os.dup2(saved, 1)
            os.close(saved)
        f.seek(0)
        return f.read().decode()
"""


def run_child(body, *args, stack_bytes=None):
    """Runs PRELUDE + body in a child process; `stack_bytes` caps the C stack
    of its main thread (it grows up to the soft limit set before exec)."""
    code = PRELUDE + body

    def cap_stack():
        soft, hard = resource.getrlimit(resource.RLIMIT_STACK)
        resource.setrlimit(resource.RLIMIT_STACK, (stack_bytes if hard == resource.RLIM_INFINITY
                                                    else min(stack_bytes, hard), hard))

    out = subprocess.run([sys.executable, "-c", code, TESTS, *args], capture_output=True, text=True, timeout=120,
                         preexec_fn=cap_stack if stack_bytes else None)
    assert out.returncode == 0, out.stdout + out.stderr
    return out.stdout


LIST_CHANGES = {
    "clear": "items.clear()",
    "delete_tail": "del items[10:]",
    "replace_all": "items[:] = [mc.Signal.CloseAll()] * len(items)",
    "drop_ids": "[setattr(s, 'id', None) for s in items if s is not None]",
    "new_ids": "[setattr(s, 'id', long_id('other')) for s in items if s is not None]",
}


@pytest.mark.parametrize("pattern", ["runs", "distinct"])
@pytest.mark.parametrize("change", sorted(LIST_CHANGES))
def test_signal_list_runs_on_the_signals_it_was_given(pattern, change):
    run_child(r"""
pattern, change = sys.argv[2], sys.argv[3]
items = signal_items(pattern)
bt = fresh()
during(functools.partial(bt.signal_list, items), lambda: exec(change))
want = fresh()
want.signal_list(signal_items(pattern))
assert state(bt) == state(want)
""", pattern, LIST_CHANGES[change])


# A dict of more keys than bars (the keys past the last bar are never used)
# is converted in blocks with a check between them: the handler then runs
# while the dict is being read, not between windows of bars.
@pytest.mark.parametrize("keys", ["few", "many"])
@pytest.mark.parametrize("change", ["signals.clear()", "[setattr(s, 'id', None) for s in signals.values()]"])
def test_signal_dict_runs_on_the_signals_it_was_given(change, keys):
    run_child(r"""
def make():
    signals = {i: s for i, s in enumerate(signal_items("runs")) if s is not None}
    if sys.argv[3] == "many":
        signals.update((i, signal_with_id(mc.Signal.Hold(), "late")) for i in range(N, 100_000))
    return signals

signals = make()
bt = fresh()
during(functools.partial(bt.signal_dict, signals), lambda: exec(sys.argv[2]))
want = fresh()
want.signal_dict(make())
assert state(bt) == state(want)
""", change, keys)


# Each level: the handler arms the next signal and runs signal_list on a
# fresh backtest, whose first check between windows runs the handler again.
# Python's recursion limit must end the nesting with a RecursionError before
# the C stack (capped at 8 MB) runs out: a driver keeps nothing large on the
# stack across that check. A limit of 4,800 lets about 1,200 levels nest:
# each took 8 KB (12 KB sanitized) while the driver kept its window buffers
# on the stack, and takes under 6 KB (2 KB plain) without them.
def test_nested_handlers_end_at_the_recursion_limit():
    out = run_child(r"""
# Armed without argument conversion: a RecursionError raised inside ctypes'
# conversion would come out as a ctypes.ArgumentError.
arm = ctypes.pythonapi.PyErr_SetInterruptEx
arm.argtypes = None
bars = daily_bars(600)
items = [mc.Signal.Long(), None, mc.Signal.Short()] * 200
depth = 0

def nest(*_):
    global depth
    depth += 1
    bt = backtest_over(bars)[0]
    list(map(operator.methodcaller("__call__"),
             [functools.partial(arm, signal.SIGUSR1), functools.partial(bt.signal_list, items)]))

signal.signal(signal.SIGUSR1, nest)
sys.setrecursionlimit(4800)
try:
    nest()
except RecursionError:
    print("RecursionError", depth)
""", stack_bytes=8 << 20)
    assert out.split()[0] == "RecursionError" and int(out.split()[1]) > 100, out


# The handler uses the backtest that runs the loop: reading it leaves the
# run as it would have been; moving it on is taken, and the run goes on
# from there to the last bar.
BACKTEST_USES = {
    "read": ("bt.equity_list, bt.trades, bt.position_size, bt.sharpe_ratio(), len(bt)", True),
    "step": ("next(bt)", False),
    "signal": ("bt.signal(mc.Signal.CloseAll())", False),
    "reenter": ("bt.signal_list([mc.Signal.Long()] * N)", False),
}
DRIVERS = {
    "signal_list": "functools.partial(bt.signal_list, signal_items('runs'))",
    "signal_dict": "functools.partial(bt.signal_dict, {i: s for i, s in enumerate(signal_items('runs')) if s is not None})",
    "skip": "functools.partial(bt.skip, mc.CtxSkip.end())",
}


@pytest.mark.parametrize("driver", sorted(DRIVERS))
@pytest.mark.parametrize("use", sorted(BACKTEST_USES))
def test_the_handler_may_use_the_running_backtest(driver, use):
    action, unchanged = BACKTEST_USES[use]
    run_child(r"""
driver, action, unchanged = sys.argv[2], sys.argv[3], sys.argv[4] == "True"
bt = fresh()
during(eval(driver), lambda: eval(action))
assert bt.ctx.bar_index == N - 1 and len(bt.equity_list) == N
if unchanged:
    reference = bt
    bt = fresh()
    eval(driver)()
    assert state(reference) == state(bt)
""", DRIVERS[driver], action, str(unchanged))


INDICATOR_USES = {
    # the caller's input list, converted before the loop
    "clear_input": ("src.clear()", lambda n_outer, n_inner: n_outer == 700),
    # an evaluation of its own on the bar the cursor stands on
    "next": ("extra.append(sma.next(1.0, 3))", lambda n_outer, n_inner: n_outer == 700),
    # the rest of the bars collected by the handler, the first window by the call
    "reenter": ("extra.extend(sma.collect(src_copy, 3))", lambda n_outer, n_inner: (n_outer, n_inner) == (256, 444)),
}


@pytest.mark.parametrize("use", sorted(INDICATOR_USES))
def test_the_handler_may_use_the_collecting_indicator(use):
    action, counts = INDICATOR_USES[use]
    out = run_child(r"""
src = [float(i % 13) for i in range(N)]
src_copy = list(src)
extra = []
ctx = mc.Ctx(mc.Ohlcv.from_bars(daily_bars(N)))
sma = _lib.Incr_fn_sma_82fb46(ctx)
got = during(functools.partial(sma.collect, src, 3), lambda: exec(sys.argv[2]))
if sys.argv[2] == "src.clear()":
    want = _lib.Incr_fn_sma_82fb46(mc.Ctx(mc.Ohlcv.from_bars(daily_bars(N)))).collect(src_copy, 3)
    assert repr(got) == repr(want)
print(len(got), len(extra))
""", action)
    n_outer, n_inner = map(int, out.split())
    assert counts(n_outer, n_inner), (n_outer, n_inner)


def test_report_and_export_show_the_backtest_as_it_was_when_called():
    # More than 4,096 trades, so that the export checks between them; the
    # handler runs the rest of the bars, adding trades and equity entries.
    run_child(r"""
M = 10_000
bt = backtest_over(daily_bars(M))[0]
bt.signal_list([mc.Signal.Long(), mc.Signal.Short()] * 2_600)
more = lambda: bt.signal_list([mc.Signal.Long()] * M)

def body(text):
    return [line for line in text.splitlines() if not line.startswith("// Generated at")]

before = body(bt.to_pine())
trades = len(bt.trades)
assert body(during(bt.to_pine, more)) == before
assert len(bt.trades) > trades

bt = backtest_over(daily_bars(M))[0]
bt.signal_list([mc.Signal.Long(), mc.Signal.Short()] * 100)
before = captured(bt.display)
entries = len(bt.equity_list)
assert captured(lambda: during(bt.display, more)) == before
assert len(bt.equity_list) > entries
""")
