"""Resampling and the pandas bridge on 1,000,000 one-minute bars.

Prints the time of Ohlcv.resample to one hour next to pandas' own
df.resample("1h").agg(...) on the same data, and the cost per row of
Ohlcv.from_pandas and Ohlcv.to_pandas.

    PYTHONPATH=build/<name>/stage python3 bench/bench_resample.py [rows]
"""

import sys
import time

import numpy as np
import pandas as pd

import mivra_core as mc

ROWS = int(sys.argv[1]) if len(sys.argv) > 1 else 1_000_000
AGG = {"open": "first", "high": "max", "low": "min", "close": "last", "volume": "sum"}


def best_of(fn, repeat):
    """Smallest wall time of `repeat` calls, in seconds, and the last result."""
    best = float("inf")
    result = None
    for _ in range(repeat):
        start = time.perf_counter()
        result = fn()
        best = min(best, time.perf_counter() - start)
    return best, result


def make_frame(rows):
    rng = np.random.default_rng(7)
    open_time = pd.date_range("2020-01-01", periods=rows, freq="1min", tz="UTC")
    close = 100.0 + np.cumsum(rng.normal(0.0, 0.1, rows))
    open_ = np.concatenate(([100.0], close[:-1]))
    spread = rng.uniform(0.0, 0.2, rows)
    return pd.DataFrame(
        {
            "open_time": open_time,
            "close_time": open_time + pd.Timedelta(seconds=59),
            "open": open_,
            "high": np.maximum(open_, close) + spread,
            "low": np.minimum(open_, close) - spread,
            "close": close,
            "volume": rng.uniform(1.0, 1000.0, rows),
        }
    )


def main():
    df = make_frame(ROWS)
    print(f"rows: {ROWS:,}")

    t_from, bars = best_of(lambda: mc.Ohlcv.from_pandas(df, mc.Timeframe.Minutes(1)), 5)
    print(f"from_pandas: {t_from * 1e3:8.2f} ms  {t_from / ROWS * 1e9:8.1f} ns/row")

    t_to, back = best_of(bars.to_pandas, 3)
    print(f"to_pandas:   {t_to * 1e3:8.2f} ms  {t_to / ROWS * 1e9:8.1f} ns/row")
    assert len(back) == ROWS

    indexed = df.set_index("open_time")
    hour = mc.Timeframe.Hours(1)
    t_pandas, expected = best_of(lambda: indexed.resample("1h").agg(AGG), 7)
    t_aligned, aligned = best_of(lambda: bars.resample(hour, True), 7)
    t_duration, by_duration = best_of(lambda: bars.resample(hour, False), 7)

    # Same buckets on both sides: the data has no gaps and starts on the hour.
    assert len(aligned) == len(expected) == len(by_duration)
    assert np.array_equal(np.array(aligned.high), expected["high"].to_numpy())
    assert np.allclose(np.array(aligned.volume), expected["volume"].to_numpy())

    print(f"pandas resample('1h').agg: {t_pandas * 1e3:8.2f} ms")
    print(f"Ohlcv.resample(Hours(1), align_utc=True):  {t_aligned * 1e3:8.2f} ms"
          f"  {t_pandas / t_aligned:6.1f}x faster")
    print(f"Ohlcv.resample(Hours(1), align_utc=False): {t_duration * 1e3:8.2f} ms"
          f"  {t_pandas / t_duration:6.1f}x faster")


if __name__ == "__main__":
    main()
