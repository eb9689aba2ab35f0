"""Every indicator class against the cost of boxing its output, in one run.

- collect: `cls(ctx).collect(...)` over 1,000,000 bars (lists in, a list out)
  against the floor `array('d', xs).tolist()` on a list of as many floats,
  k times it for a class that hands out k numbers a bar. All 63 are printed,
  sorted by ratio. Targets: the slowest class <= 3x, the median of the 62
  indicators (the main script aside) <= 1.6x.
- numpy: `ema.collect` of a float64 array against `ema.collect` of a list of
  the same values. Target: ratio <= 1.
- memory: what each object keeps on the C heap per evaluation after
  1,000,000 `next` calls (glibc's mallinfo2). Target: <= 64 bytes.

Series keywords get a random walk each, boolean series a random condition,
the plain factor 3.0; every other keyword is left to its default. Rounds are
interleaved (the floor is measured in each round) and the best round of each
is kept. Pass --pin to run on one core, --only NAME... to time a few classes,
--no-memory to skip the memory sweep.
"""

import argparse
import array
import itertools
import os
import random
import re
import statistics
import time

import mivra_core
from mivra_content import _lib
from mivra_core import Ctx, Ohlcv, OhlcvBar, Sym

from heap import allocated

N = 1_000_000
ROUNDS = 5


def bars_ctx(n):
    rnd = random.Random(1)
    bars, c = [], 100.0
    for _ in range(n):
        c = max(1.0, c + rnd.gauss(0.0, 1.0))
        bars.append(OhlcvBar(open=c - rnd.random(), high=c + 1.0 + rnd.random(), low=c - 1.0 - rnd.random(),
                             close=c, volume=rnd.uniform(1.0, 9.0)))
    return Ctx(Ohlcv.from_bars(bars), Sym.BTC_USD())


def walk(seed, n):
    rnd = random.Random(seed)
    out, x = [], 100.0
    for _ in range(n):
        x = max(1.0, x + rnd.gauss(0.0, 1.0))
        out.append(x)
    return out


def keywords(cls):
    """[(keyword, kind)] from the published text signatures."""
    def parse(method):
        return re.findall(r"(\w+)=(\.\.\.|None)", getattr(cls, method).__text_signature__)
    out = []
    for (name, next_mark), (_, collect_mark) in zip(parse("next"), parse("collect")):
        if next_mark == "..." and collect_mark == "...":
            out.append((name, "plain" if name.endswith("_factor") else "series"))
        elif next_mark == "None" and collect_mark == "...":
            out.append((name, "bool_series"))
        else:
            out.append((name, "default"))
    return out


def collect_args(cls, n):
    args = {}
    for k, (name, what) in enumerate(keywords(cls)):
        if what == "series":
            args[name] = walk(10 + k, n)
        elif what == "bool_series":
            rnd = random.Random(20 + k)
            args[name] = [rnd.random() < 0.3 for _ in range(n)]
        elif what == "plain":
            args[name] = 3.0
    return args


def classes():
    return [(name, getattr(_lib, name)) for name in _lib.__all__ if name.startswith("Incr_fn_")]


def label(name):
    return re.sub(r"^Incr_fn_|_[0-9a-f]{6}$", "", name)


def numbers_per_bar(cls, ctx):
    ctx.reset()
    out = cls(ctx).collect(**collect_args(cls, 50))
    first = out[0] if isinstance(out, list) else None
    return len(first) if isinstance(first, tuple) else 1


def timed_collect(ctx, cls, args):
    ctx.reset()
    obj = cls(ctx)
    start = time.perf_counter()
    obj.collect(**args)
    return time.perf_counter() - start


def timed_floor(xs):
    start = time.perf_counter()
    array.array("d", xs).tolist()
    return time.perf_counter() - start


def bench_collect(ctx, picked):
    xs = walk(2, N)
    rows = [(name, cls, collect_args(cls, N), numbers_per_bar(cls, ctx)) for name, cls in picked]
    best = {name: float("inf") for name, *_ in rows}
    floor = float("inf")
    for _ in range(ROUNDS):
        floor = min(floor, timed_floor(xs))
        for name, cls, args, _k in rows:
            best[name] = min(best[name], timed_collect(ctx, cls, args))
    table = sorted(((best[name] / (k * floor), name, k) for name, _cls, _args, k in rows), reverse=True)
    print(f"floor array('d', xs).tolist(): {floor / N * 1e9:.2f} ns/bar")
    print(f"{'class':36} {'k':>2} {'ns/bar':>8} {'ratio':>7}")
    for ratio, name, k in table:
        print(f"{label(name):36} {k:2d} {best[name] / N * 1e9:8.2f} {ratio:7.2f}")
    indicators = [ratio for ratio, name, _k in table if not name.startswith("Incr_fn_main_")]
    if indicators:
        print(f"slowest: {table[0][0]:.2f}x ({label(table[0][1])})   (target <= 3)")
        print(f"median of the {len(indicators)}: {statistics.median(indicators):.2f}x   (target <= 1.6)")


def bench_numpy(ctx):
    try:
        import numpy as np
    except ImportError:
        print("numpy: not installed, skipped")
        return
    xs = walk(3, N)
    arr = np.array(xs, dtype=np.float64)
    cls = _lib.Incr_fn_ema_53239c
    lists, arrays = float("inf"), float("inf")
    for _ in range(ROUNDS):
        lists = min(lists, timed_collect(ctx, cls, {"_13485_src": xs}))
        arrays = min(arrays, timed_collect(ctx, cls, {"_13485_src": arr}))
    print(f"ema.collect(list):    {lists / N * 1e9:6.2f} ns/bar")
    print(f"ema.collect(float64): {arrays / N * 1e9:6.2f} ns/bar")
    print(f"ratio array / list:   {arrays / lists:6.3f}   (target <= 1)")


def bench_memory(ctx, picked):
    rows = []
    for name, cls in picked:
        # Positional arguments in signature order, None for a default.
        args = collect_args(cls, N)
        columns = [args[name] if isinstance(args.get(name), list) else itertools.repeat(args.get(name))
                   for name, _what in keywords(cls)]
        ctx.reset()
        obj = cls(ctx)
        nxt, step = obj.next, ctx.next
        before = allocated()
        if columns:
            for row in zip(range(N), *columns):
                step()
                nxt(*row[1:])
        else:
            for _ in range(N):
                step()
                nxt()
        rows.append(((allocated() - before) / N, name))
        del obj
    rows.sort(reverse=True)
    print(f"{'class':36} {'B/evaluation':>12}")
    for grown, name in rows:
        print(f"{label(name):36} {grown:12.1f}")
    print(f"most: {rows[0][0]:.1f} B/evaluation ({label(rows[0][1])})   (target <= 64)")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--pin", action="store_true", help="run on one core")
    parser.add_argument("--only", nargs="*", help="substrings of the class names to run")
    parser.add_argument("--no-memory", action="store_true")
    parser.add_argument("--no-collect", action="store_true")
    opts = parser.parse_args()
    if opts.pin:
        os.sched_setaffinity(0, {sorted(os.sched_getaffinity(0))[-1]})
    picked = classes()
    if opts.only:
        picked = [(n, c) for n, c in picked if any(s in n for s in opts.only)]
    ctx = bars_ctx(N)
    print(f"mivra_core {mivra_core._get_core_version()}, {N} bars, best of {ROUNDS} interleaved rounds")
    if not opts.no_collect:
        bench_collect(ctx, picked)
        bench_numpy(ctx)
    if not opts.no_memory:
        bench_memory(ctx, picked)


if __name__ == "__main__":
    main()
