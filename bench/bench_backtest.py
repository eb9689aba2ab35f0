"""Cost per bar of the backtester's drivers against a plain `for i in ctx:`.

Bars: 1,000,000 over a saw-tooth price. Signals: a `Signal` object on every
bar, `Signal.Long()` and `Signal.Short()` alternating every 10 bars (a
reversal every 10 bars; the repeat filter drops the other nine), debug off.
The list holds two objects, each many times; a second list holds a new
object for every bar (each object then has to be fetched from memory once).

Measured, each best of several interleaved rounds on fresh backtests:
- `for i in ctx: pass` over the same bars (the floor);
- `Backtest.signal_list(signals)`: native, no Python call per bar;
  target: at most 1.5x the floor;
- a Python loop `for i in bt: bt.signal(s); bt.on_bar_close()`;
- `Backtest.skip(CtxSkip.end())`.
"""

import time

import mivra_core
from mivra_core import Backtest, Ctx, CtxSkip, Ohlcv, OhlcvBar, Signal, Sym, Timeframe

N = 1_000_000
ROUNDS = 9


def make_ohlcv():
    bars = []
    for i in range(N):
        p = 100.0 + (i % 50) * 0.5
        bars.append(OhlcvBar(open=p, high=p + 1.0, low=p - 1.0, close=p + 0.25, volume=1.0))
    ohlcv = Ohlcv.from_bars(bars)
    ohlcv.timeframe = Timeframe.Minutes(1)
    return ohlcv


def timed(fn):
    start = time.perf_counter()
    fn()
    return time.perf_counter() - start


def main():
    ohlcv = make_ohlcv()
    sym = Sym.BTC_USD()
    long_, short = Signal.Long(), Signal.Short()
    signals = [long_ if (i // 10) % 2 == 0 else short for i in range(N)]
    fresh = [Signal.Long() if (i // 10) % 2 == 0 else Signal.Short() for i in range(N)]

    def plain_loop():
        ctx = Ctx(ohlcv, sym)

        def run():
            for i in ctx:
                pass

        return timed(run)

    def signal_list():
        bt = Backtest(Ctx(ohlcv, sym))
        t = timed(lambda: bt.signal_list(signals))
        assert len(bt.equity_list) == N and len(bt.closed_trades) == N // 10 - 1
        return t

    def signal_list_fresh():
        bt = Backtest(Ctx(ohlcv, sym))
        t = timed(lambda: bt.signal_list(fresh))
        assert len(bt.closed_trades) == N // 10 - 1
        return t

    def python_loop():
        bt = Backtest(Ctx(ohlcv, sym))

        def run():
            signal, on_bar_close = bt.signal, bt.on_bar_close
            for i in bt:
                signal(signals[i])
                on_bar_close()

        t = timed(run)
        assert len(bt.closed_trades) == N // 10 - 1
        return t

    def skip():
        bt = Backtest(Ctx(ohlcv, sym))
        t = timed(lambda: bt.skip(CtxSkip.end()))
        assert len(bt.equity_list) == N
        return t

    runs = {
        "for i in ctx: pass": plain_loop,
        "signal_list": signal_list,
        "signal_list, a new Signal per bar": signal_list_fresh,
        "for i in bt: signal + on_bar_close": python_loop,
        "skip(CtxSkip.end())": skip,
    }
    best = {name: float("inf") for name in runs}
    for _ in range(ROUNDS):
        for name, fn in runs.items():
            best[name] = min(best[name], fn())
    floor = best["for i in ctx: pass"]
    print(f"mivra_core {mivra_core._get_core_version()}, {N} bars, best of {ROUNDS} rounds")
    for name, t in best.items():
        print(f"{name:38s} {t * 1e3:9.2f} ms  {t / N * 1e9:7.1f} ns/bar  {t / floor:6.3f}x floor")
    print(f"ratio signal_list / for i in ctx: {best['signal_list'] / floor:.3f}  (target <= 1.5)")


if __name__ == "__main__":
    main()
