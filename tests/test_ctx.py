import datetime as dt
import gc
import subprocess
import sys

import pytest

import mivra_core
from mivra_core import Ctx, CtxSkip, Ohlcv, Sym, SymKind, Timeframe
from mivra_content import _lib

from conftest import bar, bar_list, day, run_threads

Panic = mivra_core.PanicException


def ctx_over(n, sym=None):
    return Ctx(bar_list(n), sym)


# ---- construction ----

def test_new_ctx_without_bars():
    ctx = Ctx()
    assert len(ctx) == 0
    assert ctx.bar_index == 0 and ctx.is_initialized is False
    assert ctx.next() is None
    assert list(ctx) == []
    # No bar at the cursor is an ordinary IndexError, catchable with `except Exception`.
    with pytest.raises(IndexError, match=r"^Ctx has no bar at bar_index 0: the bar list has 0 bars$"):
        ctx.bar
    with pytest.raises(Panic, match="Unknown timeframe"):
        ctx.annualization_factor
    assert str(ctx.sym) == "Sym(ticker_id=None, id=None, kind=Unknown)"
    assert len(ctx.ohlcv) == 0
    assert Ctx.__text_signature__ == "(ohlcv=None, sym=None)"


def test_constructor_shares_bars_and_copies_sym():
    ohlcv = bar_list(2)
    sym = Sym.BTC_USD()
    ctx = Ctx(ohlcv=ohlcv, sym=sym)
    sym.ticker = "CHANGED"
    assert ctx.sym.ticker == "BTCUSD"
    ohlcv.push(bar(2))
    assert len(ctx) == 3 and len(ctx.ohlcv) == 3
    assert Ctx(None, None).sym.ticker is None


@pytest.mark.parametrize(
    "kwargs, message",
    [
        ({"ohlcv": [1, 2]}, "argument 'ohlcv': 'list' object cannot be converted to 'Ohlcv'"),
        ({"ohlcv": Sym()}, "argument 'ohlcv': 'Sym' object cannot be converted to 'Ohlcv'"),
        ({"sym": "BTC"}, "argument 'sym': 'str' object cannot be converted to 'Sym'"),
        ({"sym": SymKind.Crypto()}, "argument 'sym': 'SymKind' object cannot be converted to 'Sym'"),
    ],
)
def test_constructor_type_errors(kwargs, message):
    with pytest.raises(TypeError) as err:
        Ctx(**kwargs)
    assert str(err.value) == message


# ---- moving the cursor ----

def test_next_walks_and_stops_at_the_end():
    ctx = ctx_over(3)
    assert ctx.bar.open == 0.0 and not ctx.is_initialized  # bar 0 before the first move
    seen = []
    for _ in range(5):
        seen.append(ctx.next())
        if seen[-1] is not None:
            assert ctx.bar.open == float(seen[-1]) and ctx.bar_index == seen[-1]
    assert seen == [0, 1, 2, None, None]
    assert ctx.bar_index == 2 and ctx.is_initialized
    assert ctx.reset() is None
    assert ctx.bar_index == 0 and not ctx.is_initialized
    assert ctx.next() == 0


def test_iteration_and_its_end():
    ctx = ctx_over(3)
    assert iter(ctx) is ctx
    assert list(ctx) == [0, 1, 2]
    with pytest.raises(StopIteration, match="^No more items$"):
        next(ctx)
    assert ctx.bar_index == 2
    assert list(ctx) == []
    ctx.reset()
    assert next(ctx) == 0
    assert list(ctx) == [1, 2]


def test_list_grows_and_shrinks_through_another_handle():
    ohlcv = bar_list(3)
    ctx = Ctx(ohlcv)
    assert list(ctx) == [0, 1, 2]
    ohlcv.push(bar(3))
    assert ctx.next() == 3
    assert ctx.bar.open == 3.0
    ohlcv.pop()
    ohlcv.pop()
    assert len(ctx) == 2 and ctx.bar_index == 3
    with pytest.raises(IndexError, match=r"^Ctx has no bar at bar_index 3: the bar list has 2 bars$"):
        ctx.bar
    assert ctx.bar_index == 3  # nothing changed
    assert ctx.next() is None
    ctx.skip(CtxSkip.end())
    assert ctx.bar_index == 1 and ctx.bar.open == 1.0
    ctx.reset()
    assert ctx.bar.open == 0.0


# ---- skips ----

def ten_bars_with_gaps():
    # open times: days 0, 2, 4, 4, 8, ...; bar 5 has no open time.
    times = [day(0), day(2), day(4), day(4), day(8), None, day(12), day(14), day(16), day(18)]
    bars = [bar(i) for i in range(10)]
    for b, t in zip(bars, times):
        b.open_time = t
    return Ohlcv.from_bars(bars)


@pytest.mark.parametrize(
    "start, skip, target",
    [
        (None, CtxSkip.bars(3), 3),              # counted from bar_index 0 on a fresh cursor
        (None, CtxSkip.bars(0), 0),
        (8, CtxSkip.bars(5), 9),
        (5, CtxSkip.bars(2**64 - 1), 9),         # overflowing sum is past the end
        (5, CtxSkip.bars(1), 6),
        (None, CtxSkip.end(), 9),
        (2, CtxSkip.end(), 9),
        (None, CtxSkip.bar_index(25), 9),
        (8, CtxSkip.bar_index(2), 2),            # backwards
        (9, CtxSkip.bar_index(0), 0),
        (None, CtxSkip.open_time_eq(day(4)), 2),  # first of two bars at the same time
        (9, CtxSkip.open_time_eq(day(2)), 1),
        (None, CtxSkip.open_time_eq(day(3)), 9),  # no bar at that time: the last bar
        (None, CtxSkip.open_time_geq(day(3)), 2),
        (None, CtxSkip.open_time_geq(day(9)), 6),  # the bar without a time is passed over
        (None, CtxSkip.open_time_geq(day(-5)), 0),
        (3, CtxSkip.open_time_geq(day(30)), 9),
    ],
)
def test_skip_targets(start, skip, target):
    ctx = Ctx(ten_bars_with_gaps())
    if start is not None:
        ctx.skip(CtxSkip.bar_index(start))
    assert ctx.skip(skip) is None
    assert ctx.bar_index == target and ctx.is_initialized
    assert ctx.bar.open == float(target)
    assert ctx.next() == (target + 1 if target < 9 else None)


@pytest.mark.parametrize(
    "skip",
    [CtxSkip.end(), CtxSkip.bars(3), CtxSkip.bar_index(2), CtxSkip.open_time_eq(day(0)), CtxSkip.open_time_geq(day(0))],
)
def test_skip_on_an_empty_list_changes_nothing(skip):
    ctx = Ctx()
    ctx.skip(skip)
    assert ctx.bar_index == 0 and ctx.is_initialized is False
    assert ctx.next() is None


def test_skip_over_three_bars_and_reuse_of_one_skip_value():
    ctx = ctx_over(3)
    to_five = CtxSkip.bar_index(5)
    ctx.skip(to_five)
    assert ctx.bar_index == 2
    ctx.reset()
    ctx.skip(to_five)
    assert ctx.bar_index == 2 and ctx.is_initialized


def test_skip_refuses_other_objects():
    ctx = ctx_over(3)
    ctx.next()
    with pytest.raises(TypeError, match="^argument 'skip': 'int' object cannot be converted to 'CtxSkip'$"):
        ctx.skip(2)
    assert ctx.bar_index == 0
    ctx.skip(skip=CtxSkip.bars(1))
    assert ctx.bar_index == 1


def test_ctx_skip_constructors():
    with pytest.raises(TypeError, match="^No constructor defined for CtxSkip$"):
        CtxSkip()
    CtxSkip.bars(bars=1)
    CtxSkip.bar_index(bar_index=1)
    CtxSkip.open_time_eq(open_time=day(0))
    CtxSkip.open_time_geq(open_time=day(0))


@pytest.mark.parametrize(
    "make, arg, error, message",
    [
        (CtxSkip.bars, -1, OverflowError, None),
        (CtxSkip.bars, 2**64, OverflowError, None),
        (CtxSkip.bar_index, -3, OverflowError, None),
        (CtxSkip.bars, 1.0, TypeError, "argument 'bars': "),
        (CtxSkip.bar_index, "2", TypeError, "argument 'bar_index': "),
        (CtxSkip.open_time_eq, dt.datetime(2024, 1, 1), TypeError,
         "argument 'open_time': expected a datetime with non-None tzinfo"),
        (CtxSkip.open_time_geq, dt.datetime(2024, 1, 1, tzinfo=dt.timezone(dt.timedelta(hours=1))), ValueError,
         "expected datetime.timezone.utc"),
        (CtxSkip.open_time_geq, "2024-01-01", TypeError, "argument 'open_time': "),
    ],
)
def test_ctx_skip_argument_errors(make, arg, error, message):
    with pytest.raises(error) as err:
        make(arg)
    if message is not None:
        assert str(err.value).startswith(message)
    if error is not TypeError:
        assert "argument" not in str(err.value)


# ---- handles ----

def test_ref_shares_the_cursor():
    ctx = ctx_over(3)
    other = ctx.ref()
    assert other is not ctx
    assert other.next() == 0
    assert ctx.bar_index == 0 and ctx.is_initialized
    assert ctx.next() == 1
    assert other.bar_index == 1
    ctx.ohlcv.push(bar(3))
    assert len(other) == 4
    del ctx
    assert list(other) == [2, 3]


def test_copy_forks_the_cursor_over_the_same_bars():
    ctx = ctx_over(3, Sym.SOL_USD())
    ctx.next()
    ctx.next()
    fork = ctx.copy()
    assert fork.bar_index == 1 and fork.is_initialized
    assert str(fork.sym) == str(ctx.sym)
    assert fork.next() == 2
    assert ctx.bar_index == 1
    ctx.ohlcv.push(bar(3))
    assert len(fork) == 4
    assert fork.next() == 3
    assert ctx.next() == 2
    fresh = ctx_over(2).copy()
    assert fresh.is_initialized is False and list(fresh) == [0, 1]


def test_sym_and_ohlcv_properties():
    ctx = ctx_over(2, Sym.BTC_USD())
    sym = ctx.sym
    sym.min_qty = 5.0
    sym.kind = SymKind.Stock()
    assert ctx.sym.min_qty == 0.000001 and str(ctx.sym.kind) == "crypto"
    assert ctx.sym is not ctx.sym
    ohlcv = ctx.ohlcv
    ohlcv.push(bar(2))
    assert len(ctx) == 3
    for name in ["bar_index", "bar", "is_initialized", "sym", "ohlcv", "annualization_factor"]:
        with pytest.raises(AttributeError):
            setattr(ctx, name, 1)


# ---- annualization factor ----

@pytest.mark.parametrize(
    "kind, timeframe, factor",
    [
        (SymKind.Crypto(), Timeframe.Days(1), 365.0),
        (SymKind.Stock(), Timeframe.Days(1), 252.0),
        (SymKind.Crypto(), Timeframe.Hours(1), 8760.0),
        (SymKind.Stock(), Timeframe.Hours(1), 6048.0),
        (SymKind.Other("crypto"), Timeframe.Days(1), 252.0),
        (SymKind.Crypto(), Timeframe.Minutes(15), 35040.0),
        (SymKind.Forex(), Timeframe.Weeks(1), 36.0),
    ],
)
def test_annualization_factor(kind, timeframe, factor):
    sym = Sym()
    sym.kind = kind
    ohlcv = bar_list(2)
    ohlcv.timeframe = timeframe
    assert Ctx(ohlcv, sym).annualization_factor == factor


@pytest.mark.parametrize("timeframe", [Timeframe.Unknown(), Timeframe.Ticks(1), Timeframe.Ranges(10)])
def test_annualization_factor_without_a_time_span(timeframe):
    ohlcv = bar_list(2)
    ohlcv.timeframe = timeframe
    ctx = Ctx(ohlcv, Sym.BTC_USD())
    with pytest.raises(Panic, match="Unknown timeframe"):
        ctx.annualization_factor
    assert ctx.next() == 0  # still usable


def test_annualization_factor_follows_the_list_timeframe():
    ohlcv = bar_list(2)
    ctx = Ctx(ohlcv, Sym.BTC_USD())
    ohlcv.timeframe = Timeframe.Days(1)
    assert ctx.annualization_factor == 365.0


# ---- thread binding ----

SENT = "mivra_core::ctx_py::PyCtx is unsendable, but sent to another thread"


# ---- the window pump: whole windows of bars and their edges ----

@pytest.mark.parametrize("n, moves", [(255, 0), (256, 0), (257, 0), (513, 0), (513, 1), (513, 255), (513, 256),
                                      (513, 257), (600, 511), (600, 600)])
def test_collect_over_window_edges_matches_next(n, moves):
    # `moves` Ctx.next() calls first (the cursor on bar moves - 1; none: not started).
    # The warm-up gives NaN: results are compared by their text.
    src = [float((i * 37) % 101) for i in range(n)]
    ctx = ctx_over(n)
    for _ in range(moves):
        ctx.next()
    got = _lib.Incr_fn_ema_53239c(ctx).collect(src, 9)
    one = ctx_over(n)
    for _ in range(moves):
        one.next()
    ema = _lib.Incr_fn_ema_53239c(one)
    expected = [ema.next(src[i], 9) for i in iter(one.next, None)]
    assert repr(got) == repr(expected) and len(got) == n - moves
    assert (ctx.bar_index, ctx.is_initialized) == (n - 1, True)


@pytest.mark.parametrize(
    "use",
    [
        lambda c: c.next(),
        lambda c: len(c),
        lambda c: c.bar_index,
        lambda c: c.bar,
        lambda c: c.sym,
        lambda c: next(c),
        lambda c: iter(c),
        lambda c: c.ref(),
        lambda c: c.copy(),
        lambda c: c.reset(),
        lambda c: c.skip(CtxSkip.end()),
    ],
)
def test_use_from_another_thread_panics(use):
    ctx = ctx_over(3)
    caught = []

    def run():
        try:
            use(ctx)
        except BaseException as e:  # the panic exception is a BaseException
            caught.append(e)

    # Collect garbage of earlier tests first: a cursor collected on the
    # worker thread would be reported as dropped on another thread.
    gc.collect()
    run_threads(run)
    assert len(caught) == 1
    assert type(caught[0]) is Panic and str(caught[0]) == SENT
    assert ctx.bar_index == 0 and ctx.is_initialized is False
    assert ctx.next() == 0  # the owner thread still uses it


def test_skip_values_cross_threads():
    skip = CtxSkip.bar_index(1)
    ctx = ctx_over(3)
    run_threads(lambda: CtxSkip.bars(1))
    ctx.skip(skip)
    assert ctx.bar_index == 1


# A thread that starts after the creator has ended often gets the creator's
# system thread handle; it is still another thread.
LATER_THREAD_SCRIPT = r"""
import sys, threading
import mivra_core

sys.unraisablehook = lambda u: None  # the cursor is released off its thread at exit
made = []
t = threading.Thread(target=lambda: made.append(mivra_core.Ctx()))
t.start()
t.join()

caught = []
def use():
    try:
        made[0].next()
    except BaseException as e:
        caught.append(type(e).__name__ + ": " + str(e))
for _ in range(3):
    t = threading.Thread(target=use)
    t.start()
    t.join()
print(caught)
"""


def test_use_from_a_thread_started_after_the_creator_ended():
    out = subprocess.run([sys.executable, "-c", LATER_THREAD_SCRIPT], capture_output=True, text=True, timeout=60)
    assert out.returncode == 0, out.stderr
    assert out.stdout.strip() == repr(["PanicException: " + SENT] * 3)


DROP_SCRIPT = r"""
import gc, sys, threading
import mivra_core

reports = []
sys.unraisablehook = lambda u: reports.append((type(u.exc_value).__name__, str(u.exc_value)))

box = [mivra_core.Ctx()]
def drop():
    box.pop()
    gc.collect()
t = threading.Thread(target=drop)
t.start()
t.join()

made = []
t = threading.Thread(target=lambda: made.append(mivra_core.Ctx()))
t.start()
t.join()
made.clear()

kept = mivra_core.Ctx()
del kept
print(reports)
"""


def test_release_on_another_thread_reports_unraisable():
    out = subprocess.run([sys.executable, "-c", DROP_SCRIPT], capture_output=True, text=True, timeout=60)
    assert out.returncode == 0, out.stderr
    message = "mivra_core::ctx_py::PyCtx is unsendable, but is being dropped on another thread"
    assert out.stdout.strip() == repr([("RuntimeError", message)] * 2)
