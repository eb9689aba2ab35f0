"""Time and bar builders shared by every test file (import them: `from conftest import at, bar`)."""

import collections.abc
import datetime as dt
import math
import random
import threading
import time

import mivra_core

UTC = dt.timezone.utc
NAN = float("nan")


class PlainSeq(collections.abc.Sequence):
    """A sequence that is neither a list nor a tuple, read through its own protocol."""

    def __init__(self, items):
        self.items = items

    def __len__(self):
        return len(self.items)

    def __getitem__(self, i):
        return self.items[i]


def utc(y, mo, d, h=0, mi=0, s=0, us=0):
    """An aware datetime in datetime.timezone.utc."""
    return dt.datetime(y, mo, d, h, mi, s, us, tzinfo=UTC)


def at(h, m=0, s=0, us=0, day=1):
    """A time on 2024-03-`day`; hours past 23 run on into the next days."""
    return utc(2024, 3, day) + dt.timedelta(hours=h, minutes=m, seconds=s, microseconds=us)


def day(i):
    """Midnight `i` days after 2024-01-01 (negative: before it)."""
    return utc(2024, 1, 1) + dt.timedelta(days=i)


def bar(i, **fields):
    """Hourly bar number `i`: opens at at(i), closes at at(i, 59, 59); open i,
    high i + 2, low i + 0.5, close i + 1, volume 10. Keywords replace fields."""
    values = dict(open_time=at(i), close_time=at(i, 59, 59), open=float(i), high=i + 2.0, low=i + 0.5,
                  close=i + 1.0, volume=10.0)
    values.update(fields)
    return mivra_core.OhlcvBar(**values)


def bar_at(open_time, close_time=None, o=1.0, h=None, lo=None, c=None, v=1.0):
    """A bar opening at `open_time` with prices around `o`: high o + 1, low o - 1, close o."""
    return mivra_core.OhlcvBar(open_time, close_time, o, o + 1 if h is None else h, o - 1 if lo is None else lo,
                               o if c is None else c, v)


def minute_bar(open_time, o=1.0):
    """A bar that closes 59 seconds after it opens."""
    return bar_at(open_time, open_time + dt.timedelta(seconds=59), o)


def ohlcv(bars, timeframe=None):
    """A bar list of `bars`, with `timeframe` when given."""
    o = mivra_core.Ohlcv.from_bars(bars)
    if timeframe is not None:
        o.timeframe = timeframe
    return o


def bar_list(n, timeframe=None):
    """A bar list of bar(0) to bar(n - 1)."""
    return ohlcv([bar(i) for i in range(n)], timeframe)


def reprs(o):
    """The debug forms of a list's bars."""
    return [repr(b) for b in o.bars]


def src_ctx(n):
    """A fresh Ctx over n plain bars, for indicators that read only their src."""
    return mivra_core.Ctx(mivra_core.Ohlcv.from_bars(
        [mivra_core.OhlcvBar(open=1.0, high=2.0, low=0.5, close=1.5, volume=1.0)] * n))


def price_ctx(open=None, high=None, low=None, close=None, volume=None):
    """A fresh Ctx over bars whose columns are the given lists (missing columns 1.0)."""
    cols = [c for c in (open, high, low, close, volume) if c is not None]
    n = len(cols[0])
    pick = lambda c, i: 1.0 if c is None else c[i]
    return mivra_core.Ctx(mivra_core.Ohlcv.from_bars([
        mivra_core.OhlcvBar(open=pick(open, i), high=pick(high, i), low=pick(low, i), close=pick(close, i),
                            volume=pick(volume, i)) for i in range(n)]))


class PerBar(list):
    """An indicator input taking element i on bar i (a series); any other
    argument of `evaluate` is the same on every bar."""


def evaluate(cls, *args, ctx):
    """Results of an indicator class over all bars of `ctx()` (a fresh Ctx
    each call): once by `next` after each cursor move, once by `collect`.
    The two must agree exactly, NaN with NaN."""
    c = ctx()
    ind = cls(c)
    stepped = []
    while c.next() is not None:
        stepped.append(ind.next(*(a[c.bar_index] if isinstance(a, PerBar) else a for a in args)))
    collected = cls(ctx()).collect(*args)
    assert same_values(stepped, collected), (stepped, collected)
    return stepped


def same_values(got, want, rel=0.0):
    """Equal result lists: the same kinds (float, int, bool, None, tuples of
    these element by element), NaN matching NaN, floats within the relative
    tolerance `rel`."""
    if len(got) != len(want):
        return False
    for g, w in zip(got, want):
        if type(g) is not type(w):
            return False
        if isinstance(w, tuple):
            if not same_values(list(g), list(w), rel):
                return False
        elif isinstance(w, float):
            if not (g == w or (math.isnan(g) and math.isnan(w)) or math.isclose(g, w, rel_tol=rel)):
                return False
        elif g != w:
            return False
    return True


# ---- composite indicator tests ----

def random_walk(seed, n, nan_every=0):
    """Columns of a seeded random walk: opens, highs, lows, closes, volumes. With
    nan_every > 0 every such bar gets NaN prices."""
    rng = random.Random(seed)
    o, h, lo, c, v = [], [], [], [], []
    price = 100.0
    for i in range(n):
        op = price
        price = max(1.0, price + rng.uniform(-3.0, 3.0))
        hi = max(op, price) + rng.uniform(0.0, 2.0)
        low = min(op, price) - rng.uniform(0.0, 2.0)
        vol = rng.uniform(10.0, 1000.0)
        if nan_every and i % nan_every == nan_every - 1:
            op = hi = low = price_c = math.nan
        else:
            price_c = price
        o.append(op); h.append(hi); lo.append(low); c.append(price_c); v.append(vol)
    return {"open": o, "high": h, "low": lo, "close": c, "volume": v}



def fdiv(a, b):
    """Floating-point division as the native code does it: x / 0 is an
    infinity, 0 / 0 NaN."""
    try:
        return a / b
    except ZeroDivisionError:
        if math.isnan(a) or a == 0.0:
            return math.nan
        return math.copysign(math.inf, a) * math.copysign(1.0, b)


def rolling_sum(values, n):
    """The windowed sum of a running-sum record, kept the way the record keeps
    it (add the new value, subtract the one leaving, so a window that should
    sum to 0 may hold a rounding residue): a NaN counts as 0, and the sum is
    NaN until n numbers have been seen."""
    out, seen, total = [], 0, 0.0
    nz = lambda x: 0.0 if math.isnan(x) else x
    for i, x in enumerate(values):
        seen += not math.isnan(x)
        total = (total + nz(x)) - (nz(values[i - n]) if i >= n else 0.0)
        out.append(total if seen >= n else math.nan)
    return out


# ---- backtests ----

def daily_bars(n, start=None):
    """n daily bars, the first opening at `start` (default day(0)); bar i
    opens, closes and trades at 100 + i, so fills and marks are easy to follow."""
    start = day(0) if start is None else start
    return [bar_at(start + dt.timedelta(days=i), o=100.0 + i, h=100.0 + i, lo=100.0 + i) for i in range(n)]


def fine_sym():
    """A crypto instrument with fine steps (tick 0.01, quantity 1e-8), so that
    small sizes survive the rounding of orders."""
    return mivra_core.Sym.from_dict({**mivra_core.Sym.BTC_USD().to_dict(), "min_tick": 0.01, "min_qty": 1e-8})


def backtest_over(bars, **kwargs):
    """A backtest on a fresh cursor over `bars` (daily timeframe, fine_sym());
    returns it with the shared bar list."""
    o = ohlcv(bars, mivra_core.Timeframe.Days(1))
    return mivra_core.Backtest(mivra_core.Ctx(o, fine_sym()), **kwargs), o


def backtest_sym(min_tick=0.01, min_qty=0.001, kind=None):
    """An instrument with only the steps a backtest reads (and a kind, Crypto by default)."""
    sym = mivra_core.Sym()
    sym.min_tick, sym.min_qty = min_tick, min_qty
    sym.kind = kind or mivra_core.SymKind.Crypto()
    return sym


def oc_bars(prices, timeframe=None):
    """A bar list of daily bars from (open, close) pairs (daily timeframe by default)."""
    bars = [bar_at(day(i), o=o, h=max(o, c), lo=min(o, c), c=c) for i, (o, c) in enumerate(prices)]
    return ohlcv(bars, timeframe or mivra_core.Timeframe.Days(1))


def oc_ctx(prices, timeframe=None, **sym):
    """A fresh Ctx over oc_bars(prices, timeframe) and backtest_sym(**sym)."""
    return mivra_core.Ctx(oc_bars(prices, timeframe), backtest_sym(**sym))


def least_cpu_seconds(call, samples=5):
    """The least CPU time this process spends on `call()` over `samples` runs
    after a first. CPU time, not wall time: a process waiting for a core on a
    loaded machine spends none. The first run and the least of the others
    leave out what a run pays for the heap's history (fresh pages, a
    collection that falls in it), which can cost more than the call itself."""
    call()
    spent = []
    for _ in range(samples):
        start = time.process_time()
        call()
        spent.append(time.process_time() - start)
    return min(spent)


# Wall seconds a test waits for threads of its own: a bound against a hang,
# not a measure.
THREAD_WAIT = 300


def run_threads(*targets):
    """Runs each callable on a thread of its own, all at once, and waits for
    them, THREAD_WAIT wall seconds at most; a thread still running then fails
    the test. The threads are daemons, so a hung one cannot keep the
    interpreter from ending."""
    threads = [threading.Thread(target=target, daemon=True) for target in targets]
    for t in threads:
        t.start()
    deadline = time.monotonic() + THREAD_WAIT
    for t in threads:
        t.join(max(0.0, deadline - time.monotonic()))
    stuck = sum(t.is_alive() for t in threads)
    assert stuck == 0, f"{stuck} thread(s) still running after {THREAD_WAIT} s"
