"""Ctrl-C during a long native loop or while its results become Python
objects: the call stops with KeyboardInterrupt soon after SIGINT, the cursor
stands on the last bar done, and a later call goes on from there.

One child process builds 10,240,000 bars once and runs each long call in
turn. A handler that a timer on the child's CPU clock runs at the call's
looks for a signal tells the test when one has come, and the test sends
SIGINT then: the answer comes at the next look, past whatever work a call
does before its first. "Soon" is counted in the CPU time the child spends
from the signal to its answer, read from /proc: on a loaded machine the
child waits for a core, which wall time would count and CPU time does not,
while a call that misses a look goes on working, which both count. An
interrupted report prints nothing: its text would come before the child's
next line."""

import json
import os
import select
import signal
import subprocess
import sys
import time

import pytest

pytestmark = pytest.mark.skipif(sys.platform == "win32", reason="needs POSIX signals")

CHILD = r"""
import datetime as dt
import gc
import os
import select
import signal
import sys
from mivra_core import Backtest, Ctx, Ohlcv, OhlcvBar, Signal, Sym, Timeframe
from mivra_content import _lib

# Started with SIGINT ignored (a background job of a non-interactive shell),
# Python would leave it ignored and no call would ever stop.
signal.signal(signal.SIGINT, signal.default_int_handler)

start = dt.datetime(2024, 1, 1, tzinfo=dt.timezone.utc)
bars = [OhlcvBar(open_time=start + dt.timedelta(minutes=i), open=100.0 + i % 7, high=102.0 + i % 7,
                 low=99.0 + i % 7, close=101.0 + i % 7 + i % 3 * 0.25, volume=1.0 + i % 5) for i in range(10_000)]
ohlcv = Ohlcv.from_bars(bars)
ohlcv.timeframe = Timeframe.Minutes(1)
while len(ohlcv) < 10_000_000:
    ohlcv.extend(ohlcv.copy())
N = len(ohlcv)


# The native call under way, what a look for a signal inside it waits for
# before it says so, whether the call is under way as the profile hook last
# heard, whether a look has said so, and whether SIGINT is held off.
watched = when = None
inside = said = held = False


def hold(on):
    global held
    held = on
    signal.pthread_sigmask(signal.SIG_BLOCK if on else signal.SIG_UNBLOCK, {signal.SIGINT})


def hook(frame, event, arg):
    # A profile hook hears where a native call starts and where it returns or
    # raises.
    global inside
    if arg is watched:
        inside = event == "c_call"


def look(signum, frame):
    # A timer on this process's CPU clock has this handler run at the looks
    # for a signal, about one a millisecond. The first inside the call that
    # finds it where `when` says tells the test, which sends SIGINT then. In
    # the frame that made the call only: the handler also runs in the hook's
    # as the call returns, before the hook can say so, and in any Python code
    # the call runs. SIGINT is held off from the look that says so to the
    # next: the test, woken by the line, may send it while this handler still
    # runs, and taken here it would stop the call at the look that said so,
    # with nothing of the spacing of the looks measured.
    global said
    if not inside or frame.f_code is not interrupted.__code__:
        return
    if held:
        hold(False)
    elif not said and when():
        said = True
        hold(True)
        print("looking", flush=True)


signal.signal(signal.SIGPROF, look)


def interrupted(name, ctx, call, *args, at=lambda: True):
    # The cursor's bar after the stop; a call that ends by itself fails the
    # test. After its answer this process waits for the test to read its CPU
    # time; a test gone away ends it.
    global watched, when, said
    watched, when, said = call, at, False
    print("start", name, flush=True)
    try:
        sys.setprofile(hook)
        signal.setitimer(signal.ITIMER_PROF, 0.001, 0.001)
        try:
            call(*args)
        finally:
            signal.setitimer(signal.ITIMER_PROF, 0)
            sys.setprofile(None)
            if held:  # the call ended before another look
                hold(False)
    except KeyboardInterrupt:
        print("interrupted", name, ctx.bar_index, N, flush=True)
        if not select.select([0], [], [], 600)[0] or not os.read(0, 16):
            sys.exit("no word from the test")
        return ctx.bar_index
    print("finished", name, flush=True)
    sys.exit(1)


# An indicator's collect, and a backtest driver filling on close (every bar
# takes the general step) with a reversal every 1,000 bars, each on a cursor
# of its own over the list.
ctx = Ctx(ohlcv, Sym.BTC_USD())
chop = _lib.Incr_fn_choppiness_index_7f17e8(ctx)
collect_stop = interrupted("collect", ctx, chop.collect, 14)

bt_ctx = Ctx(ohlcv, Sym.BTC_USD())
bt = Backtest(bt_ctx, process_orders_on_close=True)
signals = ([Signal.Long()] * 1000 + [Signal.Short()] * 1000) * (N // 2000)
bt_stop = interrupted("signal_list", bt_ctx, bt.signal_list, signals)
marked = len(bt.equity_list)

# An indicator with tuple results spends most of its collect making them,
# after the bar loop: the test waits for a look that finds the cursor on the
# last bar, the bar loop's last or, a block of tuples in, the first while
# they are made.
tuples_ctx = Ctx(ohlcv, Sym.BTC_USD())
donchian = _lib.Incr_fn_donchian_channel_dfac29(tuples_ctx)
interrupted("tuples", tuples_ctx, donchian.collect, at=lambda: tuples_ctx.bar_index == N - 1)

# The report and the export of a backtest over the whole list with a
# reversal every 10 bars (about a million trades).
whole = Backtest(Ctx(ohlcv, Sym.BTC_USD()))
whole.signal_list(([Signal.Long()] * 10 + [Signal.Short()] * 10) * (N // 20))
interrupted("display", ctx, whole.display)
interrupted("to_pine", ctx, whole.to_pine)
interrupted("to_pandas", ctx, ohlcv.to_pandas)


def cut(n):
    # The shared list cut to its first n bars; a fresh cursor over a copy of them.
    head = ohlcv.head(n)
    ohlcv.clear()
    ohlcv.extend(head)
    return Ctx(head, Sym.BTC_USD())


def check_collect():
    fresh = cut(collect_stop + 50)
    rest = chop.collect(14)
    whole = _lib.Incr_fn_choppiness_index_7f17e8(fresh).collect(14)
    return len(rest) == 49 and ctx.bar_index == collect_stop + 49 and repr(rest) == repr(whole[collect_stop + 1:])


def check_signal_list():
    fresh = cut(bt_stop + 50)
    bt.signal_list(signals[bt_stop + 1:])
    reference = Backtest(fresh, process_orders_on_close=True)
    reference.signal_list(signals)
    return (marked == bt_stop + 1 and bt_ctx.bar_index == bt_stop + 49 and bt.equity_list == reference.equity_list
            and len(bt.closed_trades) == len(reference.closed_trades))


# A later call on each stopped object goes on from its cursor with its
# records as they were, ending as one uninterrupted call over the same bars
# ends. The list is cut a little past a stop first, the later stop first.
for stop, check in sorted([(collect_stop, check_collect), (bt_stop, check_signal_list)], key=lambda sc: -sc[0]):
    print("checked", check(), flush=True)

# The collect stopped while making its results has its cursor on the last
# bar, so a later one has no bar left; the collector is on, as it was.
print("checked", donchian.collect() == [] and tuples_ctx.bar_index == N - 1 and gc.isenabled(), flush=True)
"""

# A wait for any one line of the child, in wall seconds: a bound against a
# hang, not a measure (the child's setup takes most of a minute under a
# sanitizer on a busy machine).
WAIT = 600
# CPU seconds from SIGINT to the answer, at most. Two looks for a signal are
# a few milliseconds of work apart (256 bars of a loop, 65,536 objects made,
# a block of a report); the rest is the work before the first and the
# dropping of what the call made so far. The most seen is a tenth of a
# second without sanitizers and a third of one under them, beside busy
# processes too, once two thirds (the report); with looks 64 times rarer,
# the tuples answer after five to eight seconds under the sanitizers (after
# 1.3 to 1.5 without them, which this bound lets pass).
ANSWER = 2.0


class Child:
    """The child process: its lines read as they come, each wait bounded, and
    its CPU time (user and system, every thread) read from /proc."""

    def __init__(self, code):
        self.proc = subprocess.Popen([sys.executable, "-c", code], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     bufsize=0, env={**os.environ, "PYTHONPATH": os.pathsep.join(sys.path)})
        self.buffer = b""
        self.tick = os.sysconf("SC_CLK_TCK")

    def cpu(self):
        with open(f"/proc/{self.proc.pid}/stat", "rb") as f:
            fields = f.read().rsplit(b")", 1)[1].split()  # from the state on: utime and stime are the 12th and 13th
        return (int(fields[11]) + int(fields[12])) / self.tick

    def line(self, stop=None):
        """The words of the child's next line; None once `stop()`, asked every
        few milliseconds while no line has come, is true."""
        fd = self.proc.stdout.fileno()
        deadline = time.monotonic() + WAIT
        while b"\n" not in self.buffer:
            if stop is not None and stop():
                return None
            left = deadline - time.monotonic()
            if left <= 0:
                pytest.fail(f"the child said nothing for {WAIT} s")
            if select.select([fd], [], [], left if stop is None else min(left, 0.005))[0]:
                data = os.read(fd, 4096)
                if not data:
                    pytest.fail(f"the child ended with exit code {self.proc.wait(timeout=WAIT)}")
                self.buffer += data
        line, self.buffer = self.buffer.split(b"\n", 1)
        return line.decode().split()


def answer(child, name):
    """Sends SIGINT to the child in call `name` when the child says a look for
    a signal has found the call where it should; checks that the child
    answers within ANSWER CPU seconds of the signal and returns those
    seconds, the bar the call stopped on and the number of bars."""
    assert child.line() == ["start", name]
    said = child.line()
    assert said == ["looking"], f"{name}: {said} before a look for a signal inside the call"
    sent = child.cpu()
    child.proc.send_signal(signal.SIGINT)
    line = child.line(lambda: child.cpu() - sent > ANSWER)
    spent = child.cpu() - sent
    assert line is not None, f"{name}: no answer {spent:.2f} CPU s after SIGINT (allowed: {ANSWER})"
    assert line[:2] == ["interrupted", name], f"{name}: {line} after SIGINT"
    child.proc.stdin.write(b"go\n")
    return spent, int(line[2]), int(line[3])


@pytest.mark.skipif(not os.path.exists("/proc/self/stat"), reason="reads a process's CPU time from /proc")
def test_long_calls_stop_on_sigint_and_go_on_later():
    child = Child(CHILD)
    spent = {}
    try:
        for name in ("collect", "signal_list"):
            # Stopped inside the list: on a bar past the first and before the last.
            spent[name], stopped, n = answer(child, name)
            assert 0 < stopped < n - 1
        spent["tuples"], stopped, n = answer(child, "tuples")
        assert stopped == n - 1
        for name in ("display", "to_pine", "to_pandas"):
            spent[name], *_ = answer(child, name)
        for _ in range(3):
            assert child.line() == ["checked", "True"]
        assert child.proc.wait(timeout=WAIT) == 0
    finally:
        print("CPU seconds from SIGINT to the answer:", {k: round(v, 3) for k, v in spent.items()})
        child.proc.kill()
        child.proc.wait(timeout=WAIT)
        child.proc.stdin.close()
        child.proc.stdout.close()


# A conversion that reaches one of its looks for a signal, under a handler
# that may do anything there. A timer raises SIGALRM every millisecond, so a
# signal waits at each look (a block of items takes several milliseconds to
# make); the handler returns at once until it sees the call half way through
# making its objects. Then it walks every object the collector knows, sets
# the collector as the case says, and stops the call with KeyboardInterrupt
# or lets it go on. (A handler cannot keep its own signal waiting by raising
# it again: signal.raise_signal runs the handler at once, inside itself.)
HANDLER_CHILD = r"""
import datetime as dt
import gc
import json
import signal
import sys
import types
from mivra_core import Backtest, Ctx, Ohlcv, OhlcvBar, Signal, Sym, Timeframe, Trade
from mivra_content import _lib

what, caller_on, handler_sets, stops = json.loads(sys.argv[1])
N = 140_000  # more than one block of items between two looks for a signal
ohlcv = Ohlcv.from_bars([OhlcvBar(open=1.0 + i % 7, high=2.0 + i % 7, low=0.5 + i % 7, close=1.5 + i % 7,
                                  volume=1.0 + i % 5) for i in range(N)])
ohlcv.timeframe = Timeframe.Minutes(1)
args, form, work = (), repr, None
running = False


def profile(frame, event, arg):
    # The interpreter tells the profile hook where a native call starts and
    # where it returns or raises.
    global running
    if arg is call:
        running = event == "c_call"


def in_call(frame):
    # Inside the call, the frame that made it is the one where a signal is
    # handled: not the hook's (which runs as the call returns, before it can
    # say so) nor the handler's own.
    return running and frame is caller


if what == "collect":
    ctx = Ctx(ohlcv, Sym.BTC_USD())
    donchian = _lib.Incr_fn_donchian_channel_dfac29(ctx)
    call = donchian.collect
    as_found = form(_lib.Incr_fn_donchian_channel_dfac29(Ctx(ohlcv, Sym.BTC_USD())).collect())

    def half_way(frame):
        # The bar loop is over: the cursor is on the last bar.
        return in_call(frame) and ctx.is_initialized and ctx.bar_index == N - 1
elif what == "from_pandas":
    # Times read one by one from their objects.
    start = dt.datetime(2024, 1, 1, tzinfo=dt.timezone.utc)
    times = [start + dt.timedelta(minutes=i) for i in range(N)]
    args = (types.SimpleNamespace(**{k: getattr(ohlcv, k) for k in ("open", "high", "low", "close", "volume")},
                                  open_time=times, close_time=None),)
    call, form = Ohlcv.from_pandas, lambda o: repr(o.bars)
    as_found = form(call(*args))
    base = sys.getrefcount(times)

    def half_way(frame):
        # The reading holds the column and, going through it, an iterator
        # over it. (Earlier looks for a signal come with the column's type
        # name, which the interpreter reads out through str().)
        return in_call(frame) and sys.getrefcount(times) == base + 2
else:
    # An object of a class of ours holds a reference to its class: the
    # class's count tells how many of them the call has made so far.
    if what == "bars":
        cls, call = OhlcvBar, lambda: ohlcv.bars
        work = ohlcv.reverse  # the list changes while the call reads it
    else:
        bt = Backtest(Ctx(ohlcv, Sym.BTC_USD()))
        bt.signal_list([Signal.Long(), Signal.CloseAll()] * (N // 2))
        cls, call = Trade, lambda: bt.closed_trades
        form = lambda trades: repr([t.to_dict() for t in trades])
        work = bt.on_bar_close  # the backtest is free to take a step
    found = call()
    as_found, count = form(found), len(found)
    del found
    base = sys.getrefcount(cls)

    def half_way(frame):
        return 0 < sys.getrefcount(cls) - base < count

out = {"ran": False}


def handler(signum, frame):
    if out["ran"] or not half_way(frame):
        return
    out["ran"] = True
    out["saw"] = gc.isenabled()
    for o in gc.get_objects():
        if type(o) in (list, tuple):
            for item in o:
                type(item)
    if work is not None:
        work()
    if handler_sets is not None:
        (gc.enable if handler_sets else gc.disable)()
    out["collections"] = gc.get_stats()[0]["collections"]
    if stops:
        raise KeyboardInterrupt


signal.signal(signal.SIGALRM, handler)
(gc.enable if caller_on else gc.disable)()
caller = sys._getframe()
sys.setprofile(profile)
signal.setitimer(signal.ITIMER_REAL, 0.001, 0.001)
try:
    try:
        result = call(*args)
    except KeyboardInterrupt:
        result = None
    out["after"] = gc.isenabled()
    out["collections"] = gc.get_stats()[0]["collections"] - out.get("collections", 0)
finally:
    signal.setitimer(signal.ITIMER_REAL, 0)
    sys.setprofile(None)
out["stopped"] = result is None
# One snapshot: the list as the call found it or, for the bar list, as the
# handler left it.
out["same"] = result is not None and form(result) in (as_found, form(call()) if what == "bars" else as_found)
if what == "collect":
    # The cursor stays on the last bar: a later collect has nothing left.
    out["later"] = ctx.bar_index == N - 1 and donchian.collect() == []
elif what in ("bars", "trades"):
    # Every object made is released with the list, or kept by it.
    out["left"] = sys.getrefcount(cls) - base - (0 if result is None else len(result))
print(json.dumps(out))
"""

ON, OFF = True, False


@pytest.mark.parametrize("what, caller_on, handler_sets, stops", [
    # A collect of tuples holds the collector off while it makes them: the
    # handler sees it as the caller left it, and it ends as the caller or
    # the handler left it.
    ("collect", ON, None, True),
    ("collect", OFF, None, True),
    ("collect", ON, OFF, True),
    ("collect", OFF, ON, True),
    ("collect", ON, None, False),
    ("collect", ON, OFF, False),
    ("collect", OFF, ON, False),
    # The handler changes the bar list while its objects are made, and
    # takes a step of the backtest whose trades are made.
    ("bars", ON, None, True),
    ("bars", ON, None, False),
    ("trades", ON, None, True),
    ("trades", ON, None, False),
    ("from_pandas", ON, None, True),
])
def test_signal_handler_inside_a_conversion(what, caller_on, handler_sets, stops):
    proc = subprocess.run([sys.executable, "-c", HANDLER_CHILD, json.dumps([what, caller_on, handler_sets, stops])],
                          capture_output=True, text=True, timeout=300,
                          env={**os.environ, "PYTHONPATH": os.pathsep.join(sys.path)})
    assert proc.returncode == 0, proc.stderr
    out = json.loads(proc.stdout)
    assert out["ran"]
    assert out["saw"] == caller_on
    assert out["after"] == (caller_on if handler_sets is None else handler_sets)
    assert out["stopped"] == stops
    if not stops:
        # The list as it would have been without the handler. The collector
        # is held off again once the handler has returned: a collection
        # every few hundred tuples otherwise, where the interpreter collects
        # as it allocates, against a few started by what each later handler
        # call allocates.
        assert out["same"]
        assert out["collections"] <= 10
    if what == "collect":
        assert out["later"]
    if what in ("bars", "trades"):
        assert out["left"] == 0
