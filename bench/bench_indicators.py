"""Cost of the indicator classes, measured side by side with a baseline in one run.

- next: `ema.next(x, 14)` on a started cursor against `math.copysign(x, 14.0)`, a
  builtin fast call that converts two numbers and returns a new float.
  Target: ratio <= 1.5.
- collect: `ema.collect(xs, 14)` over 1,000,000 bars against
  `array('d', xs).tolist()` on the same list. Target: ratio <= 1.5.
- ns per bar of collect for sma, wma(14), hma(14), vwma and the main script.
- memory: what an ema object keeps per evaluation over 1,000,000 evaluations,
  read from the C allocator. Target: <= 16 bytes.

Rounds are interleaved; the best round of each is reported.
"""

import array
import math
import random
import time
import timeit

import mivra_core
from mivra_content import _lib
from mivra_core import Ctx, Ohlcv, OhlcvBar, Sym

from heap import allocated

N = 1_000_000
CALLS = 1_000_000
ROUNDS = 5


def bars_ctx(n):
    rnd = random.Random(1)
    bars = []
    for _ in range(n):
        c = rnd.uniform(90.0, 110.0)
        bars.append(OhlcvBar(open=c - 0.5, high=c + 1.0, low=c - 1.0, close=c, volume=rnd.uniform(1.0, 9.0)))
    return Ctx(Ohlcv.from_bars(bars), Sym.BTC_USD())


def best(fn, rounds=ROUNDS):
    return min(fn() for _ in range(rounds))


def bench_next(ctx):
    ctx.reset()
    ctx.next()
    ema = _lib.Incr_fn_ema_53239c(ctx)
    nx, cs, x = ema.next, math.copysign, 1.5
    ours, base = [], []
    for _ in range(ROUNDS):
        base.append(timeit.timeit("cs(x, 14.0)", globals={"cs": cs, "x": x}, number=CALLS))
        ours.append(timeit.timeit("nx(x, 14)", globals={"nx": nx, "x": x}, number=CALLS))
    return min(ours), min(base)


def timed_collect(ctx, cls, *args):
    def run():
        ctx.reset()
        obj = cls(ctx)
        start = time.perf_counter()
        obj.collect(*args)
        return time.perf_counter() - start
    return run


def bench_collect(ctx, xs):
    def base():
        start = time.perf_counter()
        array.array("d", xs).tolist()
        return time.perf_counter() - start
    ours, ref = [], []
    run = timed_collect(ctx, _lib.Incr_fn_ema_53239c, xs, 14)
    for _ in range(ROUNDS):
        ref.append(base())
        ours.append(run())
    return min(ours), min(ref)


def bench_memory(ctx, xs):
    ctx.reset()
    ema = _lib.Incr_fn_ema_53239c(ctx)
    before = allocated()
    result = ema.collect(xs, 14)
    del result
    after = allocated()
    return (after - before) / len(xs)


def main():
    ctx = bars_ctx(N)
    rnd = random.Random(2)
    xs = [rnd.uniform(90.0, 110.0) for _ in range(N)]
    print(f"mivra_core {mivra_core._get_core_version()}, {N} bars, best of {ROUNDS} rounds")

    ours, base = bench_next(ctx)
    print(f"ema.next(x, 14):                {ours / CALLS * 1e9:8.1f} ns/call")
    print(f"math.copysign(x, 14.0):         {base / CALLS * 1e9:8.1f} ns/call")
    print(f"ratio next / copysign:          {ours / base:8.3f}  (target <= 1.5)")

    ours, base = bench_collect(ctx, xs)
    print(f"ema.collect(xs, 14):            {ours * 1e3:8.2f} ms  ({ours / N * 1e9:6.1f} ns/bar)")
    print(f"array('d', xs).tolist():        {base * 1e3:8.2f} ms  ({base / N * 1e9:6.1f} ns/bar)")
    print(f"ratio collect / array:          {ours / base:8.3f}  (target <= 1.5)")

    for label, cls, args in [("sma(14)", _lib.Incr_fn_sma_82fb46, (xs, 14)),
                             ("wma(14)", _lib.Incr_fn_wma_270cca, (xs, 14)),
                             ("hma(14)", _lib.Incr_fn_hma_c0f73e, (xs, 14)),
                             ("vwma(14)", _lib.Incr_fn_vwma_e07bdf, (xs, 14)),
                             ("main", _lib.Incr_fn_main_630ec8, ())]:
        t = best(timed_collect(ctx, cls, *args), rounds=3)
        print(f"{label + '.collect:':32}{t / N * 1e9:8.1f} ns/bar")

    grown = bench_memory(ctx, xs)
    print(f"ema object growth:              {grown:8.2f} bytes/evaluation  (target <= 16)")


if __name__ == "__main__":
    main()
