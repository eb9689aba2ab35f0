"""Costs of the bar list's bulk paths, in ns per bar, each next to a floor
measured in the same run on plain Python objects of the same length.

    PYTHONPATH=build/<name>/stage python3 bench/bench_ohlcv.py [n]
"""

import gc
import sys
import time
from array import array

import mivra_core as mc


def best(fn, repeat=5):
    """Smallest wall time of `repeat` runs, with the collector paused."""
    times = []
    for _ in range(repeat):
        gc.collect()
        gc.disable()
        try:
            t0 = time.perf_counter_ns()
            result = fn()
            times.append(time.perf_counter_ns() - t0)
        finally:
            gc.enable()
        del result
    return min(times)


def row(name, ns, floor_name, floor_ns, n):
    print(f"{name:<28} {ns / n:8.1f} ns/bar   {floor_name:<34} {floor_ns / n:8.1f} ns/bar   ratio {ns / floor_ns:5.2f}")


def main():
    n = int(sys.argv[1]) if len(sys.argv) > 1 else 1_000_000
    values = array("d", (float(i % 1000) + 0.5 for i in range(n)))
    bars = [mc.OhlcvBar(open=v, high=v + 1, low=v - 1, close=v, volume=1.0) for v in values]
    plain = list(bars)
    o = mc.Ohlcv.from_bars(bars)
    print(f"n = {n:,}")

    row("Ohlcv.from_bars(list)", best(lambda: mc.Ohlcv.from_bars(bars)),
        "list(list) (copy of n references)", best(lambda: list(plain)), n)
    # A new list's storage is fresh memory that the kernel must hand out page
    # by page: writing a buffer of the same size (56 bytes per native bar)
    # shows what that costs with ordinary pages.
    row("Ohlcv.from_bars(list)", best(lambda: mc.Ohlcv.from_bars(bars)),
        "writing 56 fresh bytes per bar", best(lambda: b"\x01" * (56 * n)), n)
    tup = tuple(bars)
    row("Ohlcv.from_bars(tuple)", best(lambda: mc.Ohlcv.from_bars(tup)),
        "list(tuple)", best(lambda: list(tup)), n)

    idx = range(n)

    def index_ohlcv():
        for i in idx:
            o[i]

    def index_list():
        for i in idx:
            plain[i]

    def index_array():
        for i in idx:
            values[i]

    row("o[i] for each i", best(index_ohlcv, 3), "plain_list[i] for each i", best(index_list, 3), n)
    row("o[i] for each i", best(index_ohlcv, 3), "array('d')[i] for each i", best(index_array, 3), n)

    row("Ohlcv.close", best(lambda: o.close, 15), "list(array('d'))", best(lambda: list(values), 15), n)
    row("Ohlcv.bars", best(lambda: o.bars, 3), "list(array('d'))", best(lambda: list(values)), n)
    row("Ohlcv.bars", best(lambda: o.bars, 3), "[OhlcvBar() for each bar]",
        best(lambda: [mc.OhlcvBar() for _ in idx], 3), n)


if __name__ == "__main__":
    main()
