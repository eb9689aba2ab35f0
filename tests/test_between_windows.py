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


# Python code that runs while the dict is read may give a signal another id:
# the items read after it carry the new id, those read before it the old one.
# With "handler", more keys past the last bar than are read between two
# checks come first, so that every bar's key is read after the first check.
@pytest.mark.parametrize("where", ["handler", "key_index"])
def test_signal_dict_reads_each_id_as_it_is_when_read(where):
    run_child(r"""
where = sys.argv[2]
shared = signal_with_id(mc.Signal.Size(1.0), "before")
closer = mc.Signal.CloseAll()

def rename():
    shared.id = long_id("after")

class RenamingKey:
    # Not an int: reading it runs its __index__.
    def __index__(self):
        rename()
        return N  # past the last bar: never used

def on_bars(keys, signal):
    return {k: signal if k % 4 == 0 else closer for k in keys}

signals = {}
if where == "handler":
    signals.update((k, shared) for k in range(N, N + 100_000))
    before, after = range(0), range(0, N, 2)
else:
    before, after = range(0, N // 2, 2), range(N // 2, N, 2)
signals.update(on_bars(before, shared))
if where == "key_index":
    signals[RenamingKey()] = shared
signals.update(on_bars(after, shared))
bt = fresh()
if where == "handler":
    during(functools.partial(bt.signal_dict, signals), rename)
else:
    bt.signal_dict(signals)
want = fresh()
want.signal_dict({**on_bars(before, signal_with_id(mc.Signal.Size(1.0), "before")),
                  **on_bars(after, signal_with_id(mc.Signal.Size(1.0), "after"))})
assert state(bt) == state(want)
ids = {t.entry.id for t in bt.trades}
assert ids == {long_id(name) for name in (["after"] if where == "handler" else ["before", "after"])}, ids
""", where)


def peak_growth(body, *args):
    """How many MB the call that `body` hands to measured() adds to the peak
    resident size of the child (its inputs built before)."""
    out = run_child(r"""
import resource

def measured(call):
    before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    call()
    print((resource.getrusage(resource.RUSAGE_SELF).ru_maxrss - before) / 1024)
""" + body, *args)
    return float(out.split()[-1])


# Signals with a 40 KB id held by 10,000 items or runs of items: a copy of
# the id for each would add 400 MB. Ten bars suffice: every item is
# converted before the run.
SHARED_ID_ITEMS = {
    "list_every_other_item": "[signal if i % 2 == 0 else None for i in range(20_000)]",
    "list_two_signals_in_turn": "[signal, other] * 5_000",
    "dict": "{i: signal for i in range(10_000)}",
}


@pytest.mark.skipif(not sys.platform.startswith("linux"), reason="ru_maxrss in KiB")
@pytest.mark.parametrize("items", sorted(SHARED_ID_ITEMS))
def test_a_shared_id_is_copied_once_however_many_items_hold_it(items):
    grown = peak_growth(r"""
signal, other = mc.Signal.Size(1.0), mc.Signal.Size(-1.0)
signal.id, other.id = "x" * 40_000, "y" * 40_000
items = eval(sys.argv[2])
bt = backtest_over(daily_bars(10))[0]
measured(functools.partial(bt.signal_dict if isinstance(items, dict) else bt.signal_list, items))
""", SHARED_ID_ITEMS[items])
    assert grown < 40, f"{grown:.0f} MB"


def test_keys_that_are_not_ints_do_not_make_every_item_reread_its_id():
    # A numpy integer key is read through its __index__, which could be
    # Python code: the conversion reads a long id again only if some id was
    # set since, not for every such key. The same dict with int keys is the
    # yardstick: numpy keys cost 1.2 to 2.3 times as much, where reading a
    # 1 MB id again for each of 50,000 items costs 170 to 210 times as much
    # (well over a second).
    np = pytest.importorskip("numpy")
    import mivra_core as mc
    from conftest import backtest_over, daily_bars, least_cpu_seconds

    n = 50_000
    up, down = mc.Signal.Hold(), mc.Signal.Hold()
    up.id, down.id = "u" * 1_000_000, "d" * 1_000_000
    int_keys = {i: (up if i % 2 else down) for i in range(n)}
    numpy_keys = {np.int64(i): signal for i, signal in int_keys.items()}

    def cost(signals):
        return least_cpu_seconds(lambda: backtest_over(daily_bars(10))[0].signal_dict(signals), samples=3)

    numpy_cost, int_cost = cost(numpy_keys), cost(int_keys)
    if int_cost == 0:
        pytest.skip("the process clock is too coarse to time the conversion")
    assert numpy_cost < 15 * int_cost, (numpy_cost, int_cost)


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


BAR_CHANGES = {
    "reverse": "bars.reverse()",
    "clear": "bars.clear()",
    "extend_and_sort": "bars.extend(bars.copy()); bars.sort(False)",
}


@pytest.mark.parametrize("change", sorted(BAR_CHANGES))
def test_export_shows_the_bars_as_they_were_when_called(change):
    # The handler runs at the export's first check, after 4,096 trades, and
    # changes the bar list whose open times the script shows.
    run_child(r"""
M = 10_000
bt, bars = backtest_over(daily_bars(M))
bt.signal_list([mc.Signal.Long(), mc.Signal.Short()] * 2_600)

def body(text):
    return [line for line in text.splitlines() if not line.startswith("// Generated at")]

before = body(bt.to_pine())
assert body(during(bt.to_pine, lambda: exec(sys.argv[2]))) == before
""", BAR_CHANGES[change])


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
