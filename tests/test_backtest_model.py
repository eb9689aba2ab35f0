"""The backtester against a plain-Python model of its rules on random runs.

The model follows the written rules step by step (rounding, oldest-first
matching with splits, reversals, the repeat filter, fills at the open or the
close, bars without a price); every driver must reproduce it bit for bit.
"""
import copy
import math
import random

import pytest

from mivra_core import Backtest, Signal
from conftest import NAN, oc_ctx, same_values

EPS = 2.220446049250313e-16


def round_half_away(x):
    if not math.isfinite(x):
        return x
    t = float(math.trunc(x))
    if abs(x - t) >= 0.5:  # x - t is exact
        t += math.copysign(1.0, x)
    return math.copysign(t, x) if t == 0.0 else t


def round_to_min_tick(value, min_tick):
    return round_half_away(value / min_tick) * min_tick


def round_contracts(size, qty_scale):
    return round_half_away(size * qty_scale + EPS) / qty_scale


def qty_scale_of(min_qty):
    return 1.0 / min_qty if min_qty > 1.0 else round_half_away(1.0 / min_qty)


class Model:
    def __init__(self, bars, min_tick, min_qty, initial_capital, on_close):
        self.bars, self.min_tick, self.min_qty = bars, min_tick, min_qty
        self.scale = qty_scale_of(min_qty)
        self.ic, self.on_close = initial_capital, on_close
        self.index, self.started = 0, False
        self.price = self.fill = NAN
        self.queue, self.open, self.closed = [], [], []
        self.equity, self.net_equity = [], []
        self.open_profit = self.net_profit = self.gross_profit = self.gross_loss = 0.0
        self.wins = self.losses = 0
        self.position = 0.0
        self.last_pct = 0.0

    # cursor and bar steps
    def next(self):
        candidate = self.index + 1 if self.started else 0
        if candidate >= len(self.bars):
            return None
        self.index, self.started = candidate, True
        return candidate

    def update_price(self):
        o, c = self.bars[self.index]
        if not math.isnan(c):
            self.price = round_to_min_tick(c, self.min_tick)
        f = c if self.on_close else o
        self.fill = NAN if math.isnan(f) else round_to_min_tick(f, self.min_tick)

    def on_bar_open(self):
        self.update_price()
        self.equity.append(NAN)
        self.net_equity.append(NAN)
        if not self.on_close:
            self.process()

    def on_bar_close(self):
        self.update_price()
        if self.on_close:
            self.process()

    # order execution
    def process(self):
        if not math.isnan(self.fill):
            for size, tag in self.queue:
                self.execute(size, tag)
            self.queue = []
        if not math.isnan(self.bars[self.index][1]):
            for t in self.open:  # the bar's close comes after every fill so far
                t["priced"] = True
        if not math.isnan(self.price):
            total = 0.0
            for t in self.open:
                # a trade without a close since its fill stands at its entry price
                price = self.price if t["priced"] else t["entry"][3]
                t["pnl"] = (price - t["entry"][3]) * t["size"]
                total += t["pnl"]
            self.open_profit = total
        if self.equity:
            self.equity[-1] = (self.ic + self.net_profit) + self.open_profit
            self.net_equity[-1] = self.ic + self.net_profit

    def event(self, tag):
        order_bar = self.index if self.on_close else max(self.index - 1, 0)
        return (tag, order_bar, self.index, self.fill)

    def execute(self, remaining, tag):
        k = 0
        while remaining != 0.0 and k < len(self.open):
            t = self.open[k]
            if math.copysign(1, t["size"]) == math.copysign(1, remaining):
                k += 1
            elif abs(remaining) >= abs(t["size"]):
                self.open.pop(k)
                remaining += t["size"]
                self.close(t, tag)
            else:
                new_size = t["size"] + remaining
                t["size"] = new_size
                part = copy.deepcopy(t)
                part["size"] = math.copysign(abs(remaining), new_size)
                remaining = 0.0
                self.close(part, tag)
        if abs(remaining) >= self.min_qty:
            self.open.append({"entry": self.event(tag), "exit": None, "size": remaining, "pnl": NAN,
                              "priced": False})
            self.position = round_contracts(self.position + remaining, self.scale)

    def close(self, t, tag):
        pnl = (self.fill - t["entry"][3]) * t["size"]
        t["pnl"], t["exit"] = pnl, self.event(tag)
        self.net_profit += pnl
        if pnl > 0.0:
            self.wins += 1
            self.gross_profit += pnl
        else:
            self.losses += 1
            self.gross_loss += abs(pnl)
        self.position = round_contracts(self.position - t["size"], self.scale)
        self.closed.append(t)

    # signals
    def signal(self, kind, value, sid):
        request = None
        if kind == "Size":
            request = [value, None]
        elif kind == "EquityPct":
            request = self.equity_pct_order(value)
        elif kind == "CloseAll":
            self.last_pct = 0.0
            request = [-self.position, None]
        if request is not None and sid is not None:
            request[1] = sid
        if request is not None:
            size = round_contracts(request[0], self.scale)
            if math.isfinite(size):
                self.queue.append((size, request[1]))

    def equity_pct_order(self, pct):
        if self.on_close:
            equity = self.ic + self.net_profit + self.open_profit
        else:
            equity = self.equity[-1] if self.equity else self.ic
        if not equity > 0.0:
            return None
        if abs(pct - self.last_pct) < 0.00001:
            return None
        sign = -1.0 if math.copysign(1, pct) < 0 else 1.0
        target = sign * ((abs(pct) * equity) / self.price) - self.position
        size = round_contracts(target, self.scale)
        if size == 0.0 or not math.isfinite(size):
            return None
        self.last_pct = pct
        return [size, str(self.index)]


def random_run(seed):
    rng = random.Random(seed)
    n = rng.randint(5, 40)
    price = 100.0
    bars = []
    for _ in range(n):
        price = max(1.0, price + rng.uniform(-6, 6))
        o = price + rng.uniform(-2, 2)
        c = price + rng.uniform(-2, 2)
        if rng.random() < 0.08:
            o = NAN
        if rng.random() < 0.08:
            c = NAN
        bars.append((o, c))
    signals = []
    for i in range(n + rng.randint(-2, 2)):
        r = rng.random()
        sid = rng.choice([None, None, "s%d" % i])
        if r < 0.3:
            item = None
        elif r < 0.55:
            item = ("Size", round(rng.uniform(-4, 4), rng.choice([0, 1, 3, 4])), sid)
        elif r < 0.8:
            item = ("EquityPct", rng.choice([-1.0, -0.5, -0.25, 0.0, 0.5, 0.75, 1.0, 1.000001]), sid)
        elif r < 0.9:
            item = ("CloseAll", 0.0, sid)
        else:
            item = ("Hold", 0.0, sid)
        signals.append(item)
    params = dict(
        min_tick=rng.choice([0.01, 0.25, 1.0]),
        min_qty=rng.choice([0.001, 0.3, 1.0, 2.0]),
        initial_capital=rng.choice([1000.0, 50.0]),
        on_close=rng.random() < 0.4,
    )
    return bars, signals, params


def to_signal(item):
    kind, value, sid = item
    s = {"Size": lambda: Signal.Size(value), "EquityPct": lambda: Signal.EquityPct(value),
         "CloseAll": Signal.CloseAll, "Hold": Signal.Hold}[kind]()
    s.id = sid
    return s


def run_model(bars, signals, p):
    m = Model(bars, p["min_tick"], p["min_qty"], p["initial_capital"], p["on_close"])
    for item in signals:
        if m.next() is None:
            break
        m.on_bar_open()
        if item is not None:
            m.signal(*item)
        m.on_bar_close()
    return m


def run_engine(driver, bars, signals, p):
    ctx = oc_ctx(bars, min_tick=p["min_tick"], min_qty=p["min_qty"])
    bt = Backtest(ctx, initial_capital=p["initial_capital"], process_orders_on_close=p["on_close"])
    items = [None if s is None else to_signal(s) for s in signals]
    if driver == "signal_list":
        bt.signal_list(items)
    elif driver == "signal_dict":
        bt.signal_dict({i: s for i, s in enumerate(items) if s is not None})
    else:
        for i in bt:
            if i < len(items) and items[i] is not None:
                bt.signal(items[i])
            bt.on_bar_close()
    return bt


def trade_tuple(t):
    def ev(e):
        return None if e is None else (e.id, e.order_bar_index, e.fill_bar_index, e.price)
    return (t.size, t.pnl, ev(t.entry), ev(t.exit))


def model_trade(t):
    return (t["size"], t["pnl"], t["entry"], t["exit"])


@pytest.mark.parametrize("driver", ["signal_list", "signal_dict", "loop"])
@pytest.mark.parametrize("seed", range(120))
def test_engine_matches_model(seed, driver):
    bars, signals, p = random_run(seed)
    bt = run_engine(driver, bars, signals, p)
    if driver != "signal_list":  # these run every bar, keys past the last bar unused
        signals = (signals + [None] * len(bars))[: len(bars)]
    m = run_model(bars, signals, p)
    assert same_values(bt.equity_list, m.equity)
    assert same_values(bt.net_equity_list, m.net_equity)
    assert same_values([trade_tuple(t) for t in bt.open_trades], [model_trade(t) for t in m.open])
    assert same_values([trade_tuple(t) for t in bt.closed_trades], [model_trade(t) for t in m.closed])
    got = [bt.position_size, bt.open_profit, bt.net_profit, bt.gross_profit, bt.gross_loss]
    assert same_values(got, [m.position, m.open_profit, m.net_profit, m.gross_profit, m.gross_loss])
    assert [t.pnl > 0 for t in bt.closed_trades].count(True) == m.wins


def long_run_of_repeats(seed, n, mean_run):
    """A long run whose signals repeat a few objects in runs of random length,
    so that runs start and end on both sides of the driver's chunk edges."""
    rng = random.Random(seed)
    bars, price = [], 100.0
    for _ in range(n):
        price = max(1.0, price + rng.uniform(-3, 3))
        bars.append((price + rng.uniform(-1, 1), NAN if rng.random() < 0.02 else price))
    kinds = [None, ("EquityPct", 1.0, None), ("EquityPct", -0.5, None), ("Size", 2.0, "tag"),
             ("CloseAll", 0.0, None), ("Hold", 0.0, None)]
    signals = []
    while len(signals) < n + 3:
        signals += [rng.choice(kinds)] * rng.randint(1, 2 * mean_run)
    return bars, signals[: n + 3], dict(min_tick=0.01, min_qty=0.001, initial_capital=1000.0, on_close=False)


@pytest.mark.parametrize("mean_run", [1, 4, 40, 600])
def test_signal_list_of_repeated_objects_matches_model(mean_run):
    bars, signals, p = long_run_of_repeats(mean_run, 2100, mean_run)
    objects = {}  # one object per distinct signal: the list repeats each
    items = [None if s is None else objects.setdefault(s, to_signal(s)) for s in signals]
    ctx = oc_ctx(bars, min_tick=p["min_tick"], min_qty=p["min_qty"])
    bt = Backtest(ctx, initial_capital=p["initial_capital"])
    bt.signal_list(items)
    m = run_model(bars, signals, p)
    assert same_values(bt.equity_list, m.equity)
    assert same_values([trade_tuple(t) for t in bt.closed_trades], [model_trade(t) for t in m.closed])
    assert same_values([trade_tuple(t) for t in bt.open_trades], [model_trade(t) for t in m.open])


# Ids that many signal objects share, short and long, on signals of every kind.
SHARED_IDS = [None, "a", "b" * 300, "c" * 300]
SHARED_ID_KINDS = [("EquityPct", 1.0), ("EquityPct", -0.5), ("Size", 2.0), ("Size", -1.0), ("CloseAll", 0.0),
                   ("Hold", 0.0)]


@pytest.mark.parametrize("driver", ["signal_list", "signal_dict"])
@pytest.mark.parametrize("mean_run", [1, 4, 40])
def test_objects_sharing_ids_match_model(driver, mean_run):
    bars, _, p = long_run_of_repeats(mean_run, 2100, mean_run)
    rng = random.Random(mean_run)
    signals = []
    while len(signals) < len(bars):
        kind = None if rng.random() < 0.3 else rng.choice(SHARED_ID_KINDS) + (rng.choice(SHARED_IDS),)
        signals += [kind] * rng.randint(1, 2 * mean_run)
    signals = signals[: len(bars)]
    # Three objects for each signal, taken at random: equal ids (and equal
    # signals) held by different objects, next to each other and apart.
    objects = {}
    items = [None if s is None else rng.choice(objects.setdefault(s, [to_signal(s) for _ in range(3)]))
             for s in signals]
    ctx = oc_ctx(bars, min_tick=p["min_tick"], min_qty=p["min_qty"])
    bt = Backtest(ctx, initial_capital=p["initial_capital"])
    if driver == "signal_list":
        bt.signal_list(items)
    else:
        bt.signal_dict({i: s for i, s in enumerate(items) if s is not None})
    m = run_model(bars, signals, p)
    assert same_values(bt.equity_list, m.equity)
    assert same_values([trade_tuple(t) for t in bt.closed_trades], [model_trade(t) for t in m.closed])
    assert same_values([trade_tuple(t) for t in bt.open_trades], [model_trade(t) for t in m.open])
