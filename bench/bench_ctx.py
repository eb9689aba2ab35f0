"""Cost of walking a Ctx with `for i in ctx:` against a plain Python loop.

The baseline is `for i in range(n):` calling a no-op C function (len of an
empty tuple) once per step. Both loops run side by side, several rounds
interleaved; the best round of each is reported. Target: ratio <= 1.5.
"""

import time

import mivra_core
from mivra_core import Ctx, Ohlcv, OhlcvBar, Sym

N = 1_000_000
ROUNDS = 7


def walk_ctx(ctx):
    ctx.reset()
    start = time.perf_counter()
    for i in ctx:
        pass
    return time.perf_counter() - start


def walk_range(n):
    empty = ()
    start = time.perf_counter()
    for i in range(n):
        len(empty)
    return time.perf_counter() - start


def main():
    bar = OhlcvBar(open=1.0, high=2.0, low=0.5, close=1.5, volume=10.0)
    ctx = Ctx(Ohlcv.from_bars([bar] * N), Sym.BTC_USD())
    assert len(ctx) == N
    ctx_times, range_times = [], []
    for _ in range(ROUNDS):
        ctx_times.append(walk_ctx(ctx))
        range_times.append(walk_range(N))
    assert ctx.bar_index == N - 1
    c, r = min(ctx_times), min(range_times)
    print(f"mivra_core {mivra_core._get_core_version()}, {N} bars, best of {ROUNDS} rounds")
    print(f"for i in ctx:                   {c * 1e3:8.2f} ms  ({c / N * 1e9:6.1f} ns/bar)")
    print(f"for i in range(n): len(()):     {r * 1e3:8.2f} ms  ({r / N * 1e9:6.1f} ns/step)")
    print(f"ratio ctx / range:              {c / r:8.3f}  (target <= 1.5)")


if __name__ == "__main__":
    main()
