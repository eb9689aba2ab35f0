import datetime as dt
import gc
import math
import subprocess
import sys

import pytest

import mivra_core
from mivra_core import Backtest, Ctx, CtxSkip, Ohlcv, OhlcvBar, Signal, Sym, SymKind, Timeframe
from conftest import NAN, PlainSeq, backtest_sym, day, oc_bars, oc_ctx, run_threads, same_values

Panic = mivra_core.PanicException


def ladder(n):
    """Bar i opens at 100 + 10 i and closes at 105 + 10 i."""
    return [(100.0 + 10 * i, 105.0 + 10 * i) for i in range(n)]


def close(got, want):
    """Equal results up to rounding in the last digits (NaN equal to NaN, nested tuples too)."""
    return same_values(got, want, rel=1e-12)


def event(e):
    return None if e is None else (e.id, e.order_bar_index, e.fill_bar_index, e.price)


def trade(t):
    return (t.size, event(t.entry), event(t.exit), t.pnl)


# ---- scenarios through each driver ----

def drive(driver, bt, signals, n):
    """Runs n bars with signals {bar: Signal} by one of the three drivers."""
    if driver == "signal_list":
        bt.signal_list([signals.get(i) for i in range(n)])
    elif driver == "signal_dict":
        bt.signal_dict(signals)
    else:
        for i in bt:
            if i in signals:
                bt.signal(signals[i])
            bt.on_bar_close()


# (name, process_orders_on_close, bars, signals, closed, open, position, equity list)
SCENARIOS = [
    (
        "reversal opens the remainder",
        False, 5, {0: Signal.Size(2), 2: Signal.Size(-3)},
        [(2.0, (None, 0, 1, 110.0), (None, 2, 3, 130.0), 40.0)],
        [(-1.0, (None, 2, 3, 130.0), None, -15.0)],
        -1.0, [1000, 1010, 1030, 1035, 1025],
    ),
    (
        "oldest trade first, the next one split",
        False, 4, {0: Signal.Size(1), 1: Signal.Size(2), 2: Signal.Size(-1.5)},
        [(1.0, (None, 0, 1, 110.0), (None, 2, 3, 130.0), 20.0),
         (0.5, (None, 1, 2, 120.0), (None, 2, 3, 130.0), 5.0)],
        [(1.5, (None, 1, 2, 120.0), None, 22.5)],
        1.5, [1000, 1005, 1025, 1047.5],
    ),
    (
        "same direction adds a trade; CloseAll closes both",
        False, 4, {0: Signal.Size(1), 1: Signal.Size(1), 2: Signal.CloseAll()},
        [(1.0, (None, 0, 1, 110.0), (None, 2, 3, 130.0), 20.0),
         (1.0, (None, 1, 2, 120.0), (None, 2, 3, 130.0), 10.0)],
        [],
        0.0, [1000, 1005, 1020, 1030],
    ),
    (
        "fill on close: order and fill on the same bar",
        True, 4, {0: Signal.Size(2), 2: Signal.CloseAll()},
        [(2.0, (None, 0, 0, 105.0), (None, 2, 2, 125.0), 40.0)],
        [],
        0.0, [1000, 1020, 1040, 1040],
    ),
    (
        "equity percent sizing, repeat filter, bar index tags",
        False, 4, {0: Signal.Long(), 1: Signal.Long(), 2: Signal.Short()},
        [(9.524, ("0", 0, 1, 110.0), ("2", 2, 3, 130.0), 190.48)],
        # 1000 / 105 -> 9.524; then -(1142.86 / 125) - 9.524 -> -18.667, of
        # which 9.524 closes the long and the rest opens a short
        [(-18.667 + 9.524, ("2", 2, 3, 130.0), None, (135 - 130) * (-18.667 + 9.524))],
        -9.143, [1000, 1047.62, 1142.86, 1144.765],
    ),
    (
        "fill on close sizes equity percent against the marked equity",
        True, 3, {0: Signal.Long(), 1: Signal.Short()},
        # 1000 / 105 -> 9.524 filled at 105; at bar 1 the last mark (bar 0,
        # at 105) gives 1000: -(1000 / 115) - 9.524 -> -18.22
        [(9.524, ("0", 0, 0, 105.0), ("1", 1, 1, 115.0), 95.24)],
        [(-18.22 + 9.524, ("1", 1, 1, 115.0), None, 10 * (-18.22 + 9.524))],
        -8.696, [1000, 1095.24, 1095.24 + 10 * (-18.22 + 9.524)],
    ),
]


@pytest.mark.parametrize("driver", ["signal_list", "signal_dict", "loop"])
@pytest.mark.parametrize(
    "name,on_close,n,signals,closed,open_,position,equity", SCENARIOS, ids=[s[0] for s in SCENARIOS]
)
def test_scenarios(driver, name, on_close, n, signals, closed, open_, position, equity):
    bt = Backtest(oc_ctx(ladder(n)), process_orders_on_close=on_close)
    drive(driver, bt, signals, n)
    assert close([trade(t) for t in bt.closed_trades], closed)
    assert close([trade(t) for t in bt.open_trades], open_)
    assert close([bt.position_size], [position])
    assert close(bt.equity_list, [float(e) for e in equity])
    assert close(bt.net_equity_list, [bt.initial_capital + sum(
        t.pnl for t in bt.closed_trades if t.exit.fill_bar_index <= i) for i in range(n)])


def test_two_orders_in_one_bar_execute_in_order():
    bt = Backtest(oc_ctx(ladder(3)))
    next(bt)
    bt.signal(Signal.Size(1))
    bt.signal(Signal.Size(-3))  # sees the long the first one opens
    next(bt)
    assert [trade(t) for t in bt.closed_trades] == [(1.0, (None, 0, 1, 110.0), (None, 0, 1, 110.0), 0.0)]
    assert [trade(t) for t in bt.open_trades] == [(-2.0, (None, 0, 1, 110.0), None, -10.0)]
    # closed at its entry price: a loss of 0.0
    assert bt.win_rate == 0.0 and bt.gross_loss == 0.0 and bt.avg_losing_trade == 0.0


def test_signal_list_stops_at_the_last_bar_and_empty_list_changes_nothing():
    ctx = oc_ctx(ladder(3))
    bt = Backtest(ctx)
    bt.signal_list([])
    assert bt.equity_list == [] and ctx.is_initialized is False
    bt.signal_list([Signal.Size(1)] * 10)
    assert ctx.bar_index == 2 and len(bt.equity_list) == 3
    assert [t.entry.fill_bar_index for t in bt.open_trades] == [1, 2]


@pytest.mark.parametrize("make", [list, tuple, PlainSeq])
def test_signal_list_takes_any_sequence(make):
    bt = Backtest(oc_ctx(ladder(3)))
    bt.signal_list(make([Signal.Size(1), None, Signal.Size(1)]))
    assert [t.entry.fill_bar_index for t in bt.open_trades] == [1]
    assert len(bt.equity_list) == 3


def test_signal_list_continues_from_a_moved_cursor():
    ctx = oc_ctx(ladder(5))
    ctx.next()
    bt = Backtest(ctx)
    bt.signal_list([None, Signal.Size(1)])
    assert ctx.bar_index == 2 and len(bt.equity_list) == 2
    next(bt)
    assert bt.open_trades[0].entry.fill_bar_index == 3


@pytest.mark.parametrize(
    "min_qty,size,position",
    [
        (0.1, 0.25, 0.3),  # halves away from zero
        (0.1, -0.25, -0.3),
        (0.1, 0.05, 0.1),
        (0.1, -0.05, 0.0),  # -0.5 + 2^-52 lies above -0.5: nothing trades
        (0.3, 0.5, 2 / 3),  # steps of 1 / round(1 / 0.3)
        (1.5, 2.6, 3.0),  # above a step of 1 the step itself: two steps of 1.5
        (100.0, 250.0, 300.0),  # lots of 100 trade in steps of 100
        (100.0, 49.0, 0.0),
        (0.001, 0.0004, 0.0),  # rounds to zero: no trade
    ],
)
def test_order_sizes_round_to_the_quantity_step(min_qty, size, position):
    bt = Backtest(oc_ctx(ladder(2), min_qty=min_qty))
    bt.signal_list([Signal.Size(size), None])
    assert bt.position_size == position
    assert [t.size for t in bt.open_trades] == ([position] if position else [])


def test_prices_round_to_the_tick():
    # fills at the open of bar 1 (100.004 -> 100.0), marked at its close (100.126 -> 100.13)
    bt = Backtest(oc_ctx([(100.0, 100.0), (100.004, 100.126)], min_tick=0.01))
    bt.signal_list([Signal.Size(2), None])
    assert bt.open_trades[0].entry.price == 100.0
    assert bt.open_profit == pytest.approx(0.26, rel=1e-9)
    # a tick of 0.5 rounds halves away from zero: 101.25 -> 101.5
    bt = Backtest(oc_ctx([(100.0, 100.0), (101.25, 101.2)], min_tick=0.5))
    bt.signal_list([Signal.Size(1), None])
    assert bt.open_trades[0].entry.price == 101.5 and bt.open_profit == -0.5


# ---- trace lines ----

def test_trace_lines_on_file_descriptor_1(capfd):
    bt = Backtest(oc_ctx(ladder(4)), debug=True)
    tagged = Signal.Size(5.0)
    tagged.id = 'entry "1"\n'
    pct = Signal.EquityPct(0.5)
    pct.id = "mine"
    bt.signal_list([Signal.Long(), Signal.Long(), tagged, None])
    bt.signal(Signal.Hold())
    bt.signal(pct)
    bt.signal(Signal.CloseAll())
    out = capfd.readouterr().out
    assert out == (
        '[0 -> signal]: Some(OrderConfig { size: 9.524, tag: Some("0") })\n'
        "[1 -> signal]: None\n"
        '[2 -> signal]: Some(OrderConfig { size: 5.0, tag: Some("entry \\"1\\"\\n") })\n'
        "[3 -> signal]: None\n"
        # equity 1000 + 9.524 * 25 + 5 * 5 = 1263.1 at 135: 0.5 * 1263.1 / 135 - 14.524
        '[3 -> signal]: Some(OrderConfig { size: -9.846, tag: Some("mine") })\n'
        "[3 -> signal]: Some(OrderConfig { size: -14.524, tag: None })\n"
    )


def test_no_trace_without_debug(capfd):
    bt = Backtest(oc_ctx(ladder(2)))
    bt.signal_list([Signal.Long(), Signal.Hold()])
    assert capfd.readouterr().out == ""


def test_close_all_without_position_then_zero_pct(capfd):
    bt = Backtest(oc_ctx(ladder(3)), debug=True)
    bt.signal_list([Signal.CloseAll(), Signal.EquityPct(0.0), None])
    assert capfd.readouterr().out == (
        "[0 -> signal]: Some(OrderConfig { size: -0.0, tag: None })\n"
        "[1 -> signal]: None\n"
    )
    assert bt.trades == [] and bt.position_size == 0.0


@pytest.mark.parametrize(
    "pct,request_",
    [
        # a difference of exactly 0.00001 from the starting 0.0 is not a repeat
        (0.00001, 'Some(OrderConfig { size: 95.238, tag: Some("0") })'),
        (-0.00001, 'Some(OrderConfig { size: -95.238, tag: Some("0") })'),
        (0.0000099, "None"),
    ],
)
def test_repeat_filter_is_strict(pct, request_, capfd):
    bt = Backtest(oc_ctx(ladder(2)), initial_capital=1e9, debug=True)
    bt.signal_list([Signal.EquityPct(pct), None])
    assert capfd.readouterr().out == f"[0 -> signal]: {request_}\n"


@pytest.mark.parametrize("on_close", [False, True])
@pytest.mark.parametrize("initial_capital", [0.0, -1000.0])
def test_equity_not_above_zero_sizes_no_equity_pct_order(initial_capital, on_close, capfd):
    # a negative equity would otherwise turn a long fraction into a short order
    bt = Backtest(oc_ctx(ladder(3)), initial_capital=initial_capital, process_orders_on_close=on_close, debug=True)
    bt.signal_list([Signal.EquityPct(0.5), Signal.Short(), None])
    assert capfd.readouterr().out == "[0 -> signal]: None\n[1 -> signal]: None\n"
    assert bt.trades == [] and bt.position_size == 0.0


def test_fill_before_the_first_bar_open_step_appends_nothing():
    bt = Backtest(oc_ctx(ladder(2)), process_orders_on_close=True)
    bt.signal(Signal.Size(2))
    bt.on_bar_close()  # fills at bar 0's close and marks there; no entry to fill in yet
    assert bt.equity_list == [] and bt.net_equity_list == [] and bt.equity == 1000.0
    assert [trade(t) for t in bt.open_trades] == [(2.0, (None, 0, 0, 105.0), None, 0.0)]
    assert bt.open_profit == 0.0


# ---- skips ----

@pytest.mark.parametrize(
    "start,skip,ran,end",
    [
        (4, CtxSkip.bars(3), [5, 6, 7], 7),
        (4, CtxSkip.bar_index(2), [], 4),
        (4, CtxSkip.bar_index(4), [], 4),
        (None, CtxSkip.end(), list(range(10)), 9),
        (None, CtxSkip.bar_index(0), [0], 0),
        (None, CtxSkip.bar_index(99), list(range(10)), 9),
        (4, CtxSkip.bars(100), [5, 6, 7, 8, 9], 9),
        (4, CtxSkip.open_time_geq(day(5) + dt.timedelta(hours=1)), [5, 6], 6),
    ],
)
def test_skip_runs_both_steps_of_each_bar(start, skip, ran, end):
    ctx = oc_ctx(ladder(10))
    if start is not None:
        ctx.skip(CtxSkip.bar_index(start))
    bt = Backtest(ctx)
    bt.signal(Signal.Size(1))  # queued: fills at the first bar the skip runs
    bt.skip(skip)
    assert ctx.bar_index == end
    assert len(bt.equity_list) == len(ran)
    assert [t.entry.fill_bar_index for t in bt.open_trades] == ran[:1]


def test_skip_on_empty_bars_does_nothing():
    ctx = Ctx(Ohlcv.from_bars([]), backtest_sym())
    bt = Backtest(ctx, annualization_factor=1.0)
    bt.skip(CtxSkip.end())
    assert bt.equity_list == [] and ctx.is_initialized is False


# ---- construction ----

def test_constructor_defaults_and_signature():
    bt = Backtest(oc_ctx(ladder(1)))
    assert bt.initial_capital == 1000.0 and bt.process_orders_on_close is False
    assert Backtest.__text_signature__ == (
        "(ctx, initial_capital=1000.0, process_orders_on_close=False, debug=False, "
        "risk_free_rate=None, annualization_factor=None)"
    )
    assert Backtest.__module__ == "builtins"
    for name in ["sharpe_ratio", "signal", "skip", "on_bar_open"]:
        assert getattr(Backtest, name).__doc__ is None  # signature line only
    assert Backtest.signal.__text_signature__ == "($self, signal)"
    assert Backtest.net_equity.__doc__ == "`initial_capital + net_profit`"


@pytest.mark.parametrize(
    "kwargs,error,message",
    [
        ({"ctx": 5}, TypeError, "argument 'ctx': 'int' object cannot be converted to 'Ctx'"),
        ({"ctx": None}, TypeError, "argument 'ctx'"),
        ({"initial_capital": None}, TypeError, "argument 'initial_capital'"),
        ({"initial_capital": "1"}, TypeError, "argument 'initial_capital'"),
        ({"process_orders_on_close": 1}, TypeError, "argument 'process_orders_on_close'"),
        ({"debug": None}, TypeError, "argument 'debug'"),
        ({"risk_free_rate": "0"}, TypeError, "argument 'risk_free_rate'"),
        ({"annualization_factor": []}, TypeError, "argument 'annualization_factor'"),
        ({"other": 1}, TypeError, "unexpected keyword argument 'other'"),
    ],
)
def test_constructor_argument_errors(kwargs, error, message):
    args = {"ctx": oc_ctx(ladder(1))} | kwargs
    with pytest.raises(error) as info:
        Backtest(**args)
    assert message in str(info.value)


def test_constructor_needs_ctx():
    with pytest.raises(TypeError, match="ctx"):
        Backtest()


NOT_SUITABLE = "Ctx Symbol is not suitable for backtesting, "


@pytest.mark.parametrize(
    "min_tick,min_qty,timeframe,message",
    [
        (NAN, 0.001, None, NOT_SUITABLE + "min_qty is NaN or min_tick is NaN"),
        (0.01, NAN, None, NOT_SUITABLE + "min_qty is NaN or min_tick is NaN"),
        (0.0, NAN, None, NOT_SUITABLE + "min_qty is NaN or min_tick is NaN"),
        (0.0, 0.001, None, NOT_SUITABLE + "min_tick must be greater than 0.0"),
        (-0.01, 0.001, None, NOT_SUITABLE + "min_tick must be greater than 0.0"),
        (math.inf, 0.001, None, NOT_SUITABLE + "min_tick must be greater than 0.0"),
        (0.01, 0.0, None, "min_qty must be greater than 0.0"),
        (0.01, -1.0, None, "min_qty must be greater than 0.0"),
        # the default factor is computed before min_qty is looked at
        (0.01, 0.0, Timeframe.Ticks(1), "Unknown timeframe"),
        (0.01, 0.001, Timeframe.Ranges(5), "Unknown timeframe"),
    ],
)
def test_constructor_refuses_instruments(min_tick, min_qty, timeframe, message, capfd):
    ctx = oc_ctx(ladder(2), timeframe=timeframe, min_tick=min_tick, min_qty=min_qty)
    with pytest.raises(Panic) as info:
        Backtest(ctx)
    assert message in str(info.value)
    assert ctx.is_initialized is False


def test_given_factor_skips_the_timeframe_rule():
    ctx = oc_ctx(ladder(2), timeframe=Timeframe.Ticks(1))
    Backtest(ctx, annualization_factor=0.0)
    with pytest.raises(Panic, match="Unknown timeframe"):
        Backtest(ctx, annualization_factor=NAN)


def sharpe_run(**kwargs):
    # equity 1000, 1010, 1030, 1035, 1025
    bt = Backtest(oc_ctx(ladder(5), **kwargs.pop("sym", {})), **kwargs)
    drive("signal_list", bt, {0: Signal.Size(2), 2: Signal.Size(-3)}, 5)
    return bt


def sharpe_by_hand(bt, rate, factor):
    r = bt.returns_list
    mean = sum(r) / len(r)
    sd = math.sqrt(sum((x - mean) ** 2 for x in r) / len(r))
    return (mean - rate) / sd * factor


@pytest.mark.parametrize(
    "kwargs,rate,factor",
    [
        ({}, 0.0, 365.0),
        ({"sym": {"kind": SymKind.Stock()}}, 0.0, 252.0),
        ({"timeframe": Timeframe.Hours(1)}, 0.0, 8760.0),
        ({"risk_free_rate": None, "annualization_factor": None}, 0.0, 365.0),
        ({"risk_free_rate": NAN, "annualization_factor": NAN}, 0.0, 365.0),
        ({"risk_free_rate": 0.001, "annualization_factor": 252}, 0.001, 252.0),
        ({"annualization_factor": -2.0}, 0.0, -2.0),
    ],
)
def test_ratio_defaults(kwargs, rate, factor):
    if "timeframe" in kwargs:
        bt = Backtest(oc_ctx(ladder(5), timeframe=kwargs["timeframe"]))
        drive("signal_list", bt, {0: Signal.Size(2), 2: Signal.Size(-3)}, 5)
    else:
        bt = sharpe_run(**kwargs)
    assert bt.sharpe_ratio() == pytest.approx(sharpe_by_hand(bt, rate, factor), rel=1e-12)


def test_factor_zero_stays_zero():
    assert sharpe_run(annualization_factor=0.0).sharpe_ratio() == 0.0


# ---- results ----

def test_fresh_backtest_results():
    ctx = oc_ctx(ladder(5))
    bt = Backtest(ctx, initial_capital=500.0)
    assert bt.equity == bt.net_equity == 500.0
    for name in ["equity_list", "net_equity_list", "returns_list", "pnl_list", "trades", "open_trades",
                 "closed_trades", "open_trades_ids"]:
        assert getattr(bt, name) == [], name
    for value in [bt.win_rate, bt.profit_factor, bt.avg_trade, bt.avg_winning_trade, bt.avg_losing_trade,
                  bt.avg_win_loss_ratio, bt.sharpe_ratio(), bt.sortino_ratio(), bt.expectancy()]:
        assert math.isnan(value)
    assert bt.net_profit_pct == 0.0 and bt.open_profit == 0.0 and bt.position_size == 0.0
    assert len(bt) == 5


def test_properties_in_the_class_order():
    names = [k for k, v in vars(Backtest).items() if type(v).__name__ == "getset_descriptor"]
    assert names == [
        "initial_capital", "process_orders_on_close", "ctx", "equity", "equity_list", "net_equity",
        "net_equity_list", "pnl_list", "open_profit", "net_profit", "net_profit_pct", "gross_profit",
        "gross_profit_pct", "gross_loss", "gross_loss_pct", "win_rate", "profit_factor", "avg_trade",
        "avg_winning_trade", "avg_losing_trade", "avg_win_loss_ratio", "returns_list", "position_size",
        "open_trades", "closed_trades", "trades", "open_trades_ids",
    ]
    assert Backtest.net_equity.__doc__ == "`initial_capital + net_profit`"


def test_zero_initial_capital_percentages():
    bt = Backtest(oc_ctx(ladder(4)), initial_capital=0.0)
    assert math.isnan(bt.net_profit_pct)
    bt.signal_list([Signal.Size(1), Signal.Size(-1), None, None])
    assert bt.net_profit == 10.0 and bt.net_profit_pct == math.inf


def test_one_open_trade_win_rate_counts_it():
    bt = Backtest(oc_ctx(ladder(3)))
    bt.signal_list([Signal.Size(1), None])
    assert bt.win_rate == 0.0 and math.isnan(bt.avg_trade)
    assert bt.open_trades_ids == []  # a Size signal without id has no tag


def test_open_trades_listed_before_closed_and_ids():
    a, b = Signal.Size(1), Signal.Size(1)
    a.id, b.id = "a", "b"
    bt = Backtest(oc_ctx(ladder(6)))
    bt.signal_list([Signal.Size(1), Signal.Size(-1), a, Signal.Size(1), b, None])
    assert [t.is_active for t in bt.trades] == [True, True, True, False]
    assert [t.entry.fill_bar_index for t in bt.open_trades] == [3, 4, 5]
    assert bt.open_trades_ids == ["a", "b"]


def test_three_trade_run_checked_by_hand():
    # opens 100 110 120 130 140 150 160, closes 105 ... 165
    bt = Backtest(oc_ctx(ladder(7)), initial_capital=1000.0, risk_free_rate=0.001, annualization_factor=2.0)
    bt.signal_list([
        Signal.Size(2),    # long 2 at 110
        None,
        Signal.Size(-2),   # closed at 130: +40
        Signal.Size(-1),   # short 1 at 140
        Signal.Size(1),    # closed at 150: -10
        Signal.Size(3),    # long 3 at 160, open at the end
    ])
    next(bt)  # bar 6: the last order fills at 160, marked at 165
    # a third trade: closed at its entry price
    bt.signal(Signal.Size(-3))
    assert bt.equity_list == [1000.0, 1010.0, 1030.0, 1040.0, 1035.0, 1030.0, 1045.0]
    assert bt.net_equity_list == [1000.0, 1000.0, 1000.0, 1040.0, 1040.0, 1030.0, 1030.0]
    assert bt.pnl_list == [40.0, -10.0]
    assert (bt.net_profit, bt.gross_profit, bt.gross_loss, bt.open_profit) == (30.0, 40.0, 10.0, 15.0)
    assert bt.position_size == 3.0
    assert bt.win_rate == 1 / 3  # one win over two closed and one open
    assert (bt.profit_factor, bt.avg_trade, bt.avg_winning_trade, bt.avg_losing_trade) == (4.0, 15.0, 40.0, 10.0)
    assert bt.avg_win_loss_ratio == 4.0
    assert (bt.net_profit_pct, bt.gross_profit_pct, bt.gross_loss_pct) == (0.03, 0.04, 0.01)
    e = bt.equity_list
    assert bt.returns_list == [(e[i + 1] - e[i]) / e[i] for i in range(6)]
    assert bt.sharpe_ratio() == pytest.approx(sharpe_by_hand(bt, 0.001, 2.0), rel=1e-12)
    neg = [r for r in bt.returns_list if r < 0]
    neg_mean = sum(neg) / len(neg)
    downside = math.sqrt(sum((x - neg_mean) ** 2 for x in neg) / len(neg))
    mean = sum(bt.returns_list) / 6
    assert bt.sortino_ratio() == pytest.approx((mean - 0.001) / downside * 2.0, rel=1e-12)
    assert bt.expectancy() == mivra_core.expectancy([40.0, -10.0])
    with pytest.raises(StopIteration):
        next(bt)
    bt.on_bar_open()  # the cursor stays on bar 6: the queued -3 fills at 160
    assert bt.closed_trades[-1].pnl == 0.0 and bt.position_size == 0.0
    assert len(bt.equity_list) == 8 and bt.equity_list[-1] == 1030.0


def test_iteration_len_and_shared_cursor():
    ctx = oc_ctx(ladder(5))
    bt = Backtest(ctx)
    assert iter(bt) is bt
    assert list(bt) == [0, 1, 2, 3, 4]
    assert list(bt) == [] and len(bt) == 5
    assert len(bt.equity_list) == len(bt.net_equity_list) == 5
    with pytest.raises(StopIteration, match="No more items"):
        next(bt)
    assert bt.ctx is not bt.ctx and bt.ctx.bar_index == ctx.bar_index == 4
    bt.ctx.reset()
    assert ctx.is_initialized is False and next(bt) == 0


def test_iteration_resumes_when_bars_are_added():
    ohlcv = oc_bars(ladder(2))
    bt = Backtest(Ctx(ohlcv, backtest_sym()))
    assert list(bt) == [0, 1] and list(bt) == []
    ohlcv.push(oc_bars([(200.0, 205.0)]).bars[0])
    assert len(bt) == 3 and next(bt) == 2 and bt.equity_list == [1000.0] * 3


def test_numpy_booleans_are_flags():
    numpy = pytest.importorskip("numpy")
    bt = Backtest(oc_ctx(ladder(1)), process_orders_on_close=numpy.bool_(True), debug=numpy.bool_(False))
    assert bt.process_orders_on_close is True


def test_moved_cursor_first_step_and_hooks_do_not_move():
    ctx = oc_ctx(ladder(5))
    ctx.next()
    bt = Backtest(ctx, process_orders_on_close=True)
    assert next(bt) == 1
    bt.signal(Signal.Size(1))
    assert close(bt.equity_list, [NAN]) and math.isnan(bt.equity) and math.isnan(bt.net_equity)
    bt.on_bar_close()
    bt.on_bar_close()
    assert ctx.bar_index == 1 and bt.equity_list == [1000.0]
    assert bt.open_trades[0].entry.fill_bar_index == 1


# ---- the mended rules ----

def test_missing_open_lets_orders_wait():
    bt = Backtest(oc_ctx([(100, 105), (NAN, 115), (NAN, 125), (130, 135)]))
    bt.signal_list([Signal.Size(1), None, None, None])
    (t,) = bt.open_trades
    assert event(t.entry) == (None, 2, 3, 130.0)
    assert bt.equity_list == [1000.0] * 3 + [1005.0]


def test_missing_close_keeps_the_last_marks():
    bt = Backtest(oc_ctx([(100, 105), (110, 115), (120, NAN), (130, NAN), (140, 145)]))
    bt.signal_list([Signal.Size(2), None, None, Signal.Long(), None])
    # sizing uses the last close seen (115): 1010 / 115 - 2 -> 6.783
    assert [t.size for t in bt.trades] == [2.0, 6.783]
    assert bt.equity_list == [1000.0, 1010.0, 1010.0, 1010.0, 1000.0 + 2 * 35 + 6.783 * 5]


def test_missing_close_in_fill_on_close_mode():
    bt = Backtest(oc_ctx([(100, 105), (110, NAN), (120, 125)]), process_orders_on_close=True)
    bt.signal_list([None, Signal.Size(1), None])
    assert event(bt.open_trades[0].entry) == (None, 2, 2, 125.0)
    assert bt.equity_list == [1000.0, 1000.0, 1000.0]


# A trade filled at the open of a bar without a close is never valued at a
# close from before its fill: it stands at its entry price until a close comes,
# while the older trades keep the last close.
# (name, process_orders_on_close, (open, close) bars, signals, equity list, open trades' pnl)
UNPRICED_FILLS = [
    ("fill on a bar without a close", False,
     [(100, 100), (101, NAN), (104, 104)], {0: Signal.Size(1)},
     [1000, 1000, 1003], [3.0]),
    ("bars without a close after the fill", False,
     [(100, 100), (101, NAN), (102, NAN), (103, NAN)], {0: Signal.Size(1)},
     [1000, 1000, 1000, 1000], [0.0]),
    ("an older trade keeps the last close", False,
     [(99, 99), (100, 102), (104, NAN)], {0: Signal.Size(1), 1: Signal.Size(2)},
     [1000, 1002, 1002], [2.0, 0.0]),
    ("the older trade closed, the newer one still without a close", False,
     [(99, 99), (100, 102), (104, NAN), (106, NAN), (107, 108)],
     {0: Signal.Size(1), 1: Signal.Size(2), 2: Signal.Size(-1)},
     [1000, 1002, 1002, 1006, 1014], [8.0]),
    ("a reversal on a bar without a close", False,
     [(100, 100), (101, NAN), (103, NAN), (104, NAN), (105, 105)],
     {0: Signal.Size(1), 1: Signal.Size(-3)},
     [1000, 1000, 1002, 1002, 998], [-4.0]),
    ("fill on close: a trade's own close prices it", True,
     [(100, 100), (101, NAN), (104, 104)], {0: Signal.Size(1)},
     [1000, 1000, 1004], [4.0]),
]


@pytest.mark.parametrize("driver", ["signal_list", "signal_dict", "loop"])
@pytest.mark.parametrize("name,on_close,bars,signals,equity,open_pnl", UNPRICED_FILLS,
                         ids=[c[0] for c in UNPRICED_FILLS])
def test_fill_without_a_close_stands_at_its_entry_price(driver, name, on_close, bars, signals, equity, open_pnl):
    bt = Backtest(oc_ctx(bars), process_orders_on_close=on_close)
    drive(driver, bt, signals, len(bars))
    assert bt.equity_list == equity
    assert [t.pnl for t in bt.open_trades] == open_pnl
    assert bt.open_profit == sum(open_pnl)


def test_no_close_seen_yet_leaves_trades_unmarked():
    bt = Backtest(oc_ctx([(100, NAN), (110, 115)]))
    bt.signal(Signal.Size(1))  # before the first bar: fills at bar 0's open
    next(bt)
    assert bt.equity_list == [1000.0] and math.isnan(bt.open_trades[0].pnl)
    next(bt)
    assert bt.equity_list == [1000.0, 1015.0]


def test_order_before_the_first_bar_has_order_bar_0():
    bt = Backtest(oc_ctx(ladder(2)))
    bt.signal(Signal.Size(1))
    next(bt)
    assert event(bt.open_trades[0].entry) == (None, 0, 0, 100.0)


@pytest.mark.parametrize(
    "signal,min_qty",
    [
        (Signal.Size(NAN), 0.001),
        (Signal.Size(math.inf), 0.001),
        (Signal.Size(-math.inf), 1.0),
        (Signal.EquityPct(NAN), 0.001),
        (Signal.EquityPct(math.inf), 0.001),
        (Signal.Size(1e308), 0.001),  # the rounded quantity overflows
    ],
)
def test_non_finite_sizes_are_refused_before_anything_changes(signal, min_qty, capfd):
    ctx = oc_ctx(ladder(3), min_qty=min_qty)
    bt = Backtest(ctx, debug=True)
    with pytest.raises(ValueError, match="^signal size must be finite$"):
        bt.signal(signal)
    for call in [lambda: bt.signal_list([Signal.Size(1), None, signal]),
                 lambda: bt.signal_dict({0: Signal.Size(1), 2: signal})]:
        with pytest.raises(ValueError, match="^signal size must be finite$"):
            call()
    assert ctx.is_initialized is False and bt.equity_list == []
    assert capfd.readouterr().out == ""
    bt.signal_list([None] * 3)
    assert bt.trades == []


def test_finite_huge_size_on_whole_lots_is_accepted():
    bt = Backtest(oc_ctx(ladder(2), min_qty=1.0))
    bt.signal_list([Signal.Size(1e308), None])
    assert bt.position_size == 1e308


def test_equity_pct_without_price_keeps_the_filter():
    bt = Backtest(oc_ctx(ladder(3)))
    bt.signal(Signal.Long())  # no close seen: no size
    bt.signal_list([Signal.Long(), None])
    assert [t.size for t in bt.open_trades] == [round(1000 / 105, 3)]


def test_signal_dict_keys_are_absolute_bar_indices():
    ctx = oc_ctx(ladder(6))
    ctx.skip(CtxSkip.bar_index(1))
    bt = Backtest(ctx)
    bt.signal_dict({3: Signal.Size(1), 99: Signal.Size(5)})
    assert [event(t.entry) for t in bt.open_trades] == [(None, 3, 4, 140.0)]
    assert ctx.bar_index == 5 and len(bt.equity_list) == 4


@pytest.mark.parametrize("key", [0, 2])
def test_signal_dict_key_already_reached_is_refused(key):
    ctx = oc_ctx(ladder(6))
    ctx.skip(CtxSkip.bar_index(2))
    bt = Backtest(ctx)
    with pytest.raises(ValueError, match="already reached"):
        bt.signal_dict({5: Signal.Size(1), key: Signal.Size(1)})
    assert ctx.bar_index == 2 and bt.equity_list == []


def test_signal_dict_fresh_cursor():
    bt = Backtest(oc_ctx(ladder(3)))
    bt.signal_dict({0: Signal.Size(1), 2: Signal.Size(1)})
    assert len(bt.equity_list) == 3
    assert [t.entry.order_bar_index for t in bt.open_trades] == [0]
    assert bt.ctx.bar_index == 2
    bt2 = Backtest(oc_ctx(ladder(3)))
    bt2.signal_dict({})
    assert len(bt2.equity_list) == 3


def test_bar_step_without_a_bar_changes_nothing():
    ohlcv = oc_bars(ladder(2))
    ctx = Ctx(ohlcv, backtest_sym())
    bt = Backtest(ctx)
    assert list(bt) == [0, 1]
    ohlcv.clear()
    for hook in [bt.on_bar_open, bt.on_bar_close]:
        with pytest.raises(Panic, match="no bar"):
            hook()
    assert bt.equity_list == [1000.0, 1000.0]
    empty = Backtest(Ctx(Ohlcv.from_bars([]), backtest_sym()), annualization_factor=1.0)
    with pytest.raises(Panic):
        empty.on_bar_open()
    assert empty.equity_list == [] and empty.net_equity_list == []


# ---- argument errors of the methods ----

@pytest.mark.parametrize(
    "call,error,message",
    [
        (lambda bt: bt.signal(5), TypeError, "argument 'signal': 'int' object cannot be converted to 'Signal'"),
        (lambda bt: bt.signal(None), TypeError, "argument 'signal'"),
        (lambda bt: bt.signal_list("ab"), TypeError, "argument 'signals': Can't extract `str` to `Vec`"),
        (lambda bt: bt.signal_list(5), TypeError, "argument 'signals'"),
        (lambda bt: bt.signal_list([Signal.Hold(), 1]), TypeError, "argument 'signals'"),
        (lambda bt: bt.signal_dict([]), TypeError, "argument 'signals'"),
        (lambda bt: bt.signal_dict({"a": Signal.Hold()}), TypeError, "argument 'signals'"),
        (lambda bt: bt.signal_dict({1: None}), TypeError, "argument 'signals'"),
        (lambda bt: bt.signal_dict({-1: Signal.Hold()}), OverflowError, ""),
        (lambda bt: bt.skip(3), TypeError, "argument 'skip'"),
        (lambda bt: bt.signal(), TypeError, "signal"),
    ],
)
def test_method_argument_errors_change_nothing(call, error, message):
    ctx = oc_ctx(ladder(3))
    bt = Backtest(ctx)
    with pytest.raises(error) as info:
        call(bt)
    assert message in str(info.value)
    assert ctx.is_initialized is False and bt.equity_list == []


def test_signal_is_copied():
    s = Signal.Size(1)
    s.id = "before"
    bt = Backtest(oc_ctx(ladder(2)))
    bt.signal(s)
    s.id = "after"
    next(bt)
    assert bt.open_trades_ids == ["before"]


def test_dict_subclass_is_accepted():
    class D(dict):
        pass

    bt = Backtest(oc_ctx(ladder(3)))
    bt.signal_dict(D({1: Signal.Size(1)}))
    assert bt.open_trades[0].entry.fill_bar_index == 2


# ---- snapshots ----

def test_trades_and_lists_are_snapshots():
    bt = Backtest(oc_ctx(ladder(5)))
    bt.signal_list([Signal.Size(2), None])
    trades = bt.trades
    entry = trades[0].entry
    equity = bt.equity_list
    pnl = trades[0].pnl
    bt.signal_list([Signal.Size(-2), None, None])
    assert trades[0].is_active and trades[0].exit is None and trades[0].pnl == pnl
    assert entry.fill_bar_index == 1 and len(equity) == 2
    equity.append(1.0)
    assert len(bt.equity_list) == 5
    assert bt.closed_trades[0].entry is not bt.closed_trades[0].entry


# ---- thread binding ----

SENT = "mivra_core::backtest_py::PyBacktest is unsendable, but sent to another thread"


@pytest.mark.parametrize(
    "use",
    [
        lambda bt: next(bt),
        lambda bt: iter(bt),
        lambda bt: len(bt),
        lambda bt: bt.equity_list,
        lambda bt: bt.ctx,
        lambda bt: bt.sharpe_ratio(),
        lambda bt: bt.on_bar_open(),
        lambda bt: bt.signal(Signal.Hold()),
        lambda bt: bt.signal_list([None]),
        lambda bt: bt.skip(CtxSkip.end()),
        # the thread is refused before the argument is looked at
        lambda bt: bt.signal(5),
        lambda bt: bt.skip(None),
        lambda bt: bt.signal_list("ab"),
    ],
)
def test_use_from_another_thread_panics(use):
    ctx = oc_ctx(ladder(3))
    bt = Backtest(ctx)
    caught = []

    def run():
        try:
            use(bt)
        except BaseException as e:
            caught.append(e)

    gc.collect()
    run_threads(run)
    assert len(caught) == 1 and type(caught[0]) is Panic and SENT in str(caught[0])
    assert ctx.is_initialized is False and bt.equity_list == []
    assert next(bt) == 0


DROP_SCRIPT = r"""
import gc, sys, threading
sys.path.insert(0, sys.argv[1])
import mivra_core
from conftest import oc_ctx

reports = []
sys.unraisablehook = lambda u: reports.append((type(u.exc_value).__name__, str(u.exc_value)))
ctx = oc_ctx([(1.0, 1.0)])
made = []
t = threading.Thread(target=lambda: made.append(oc_ctx([(1.0, 1.0)])))
t.start()
t.join()
try:
    mivra_core.Backtest(made[0])
except BaseException as e:
    print(type(e).__name__, e)
box = [mivra_core.Backtest(ctx)]
def drop():
    box.pop()
    gc.collect()
t = threading.Thread(target=drop)
t.start()
t.join()
kept = mivra_core.Backtest(ctx)
del kept
print(reports)
made.clear()  # a cursor made on the worker thread, released here
print(reports[1:])
"""


def test_release_on_another_thread_reports_unraisable():
    here = __file__.rsplit("/", 1)[0]
    out = subprocess.run([sys.executable, "-c", DROP_SCRIPT, here], capture_output=True, text=True, timeout=60)
    assert out.returncode == 0, out.stderr
    message = "mivra_core::backtest_py::PyBacktest is unsendable, but is being dropped on another thread"
    assert out.stdout.splitlines() == [
        "PanicException mivra_core::ctx_py::PyCtx is unsendable, but sent to another thread",
        repr([("RuntimeError", message)]),
        repr([("RuntimeError", message.replace("backtest_py::PyBacktest", "ctx_py::PyCtx"))]),
    ]


def test_runs_after_one_another_and_side_by_side_keep_their_own_lists():
    # Long enough for every list to reach the large buffers that a finished
    # backtest leaves behind for the next one.
    n = 300_000
    ohlcv = Ohlcv.from_bars([OhlcvBar(open=100.0 + i % 7, high=110.0, low=90.0, close=100.5 + i % 5, volume=1.0)
                             for i in range(n)])
    ohlcv.timeframe = Timeframe.Minutes(1)
    long_, short = Signal.Long(), Signal.Short()

    def run(period):
        bt = Backtest(Ctx(ohlcv, Sym.BTC_USD()))
        bt.signal_list([long_ if (i // period) % 2 == 0 else short for i in range(n)])
        return bt

    def figures(bt):
        return (len(bt.equity_list), sum(bt.equity_list), len(bt.closed_trades),
                sum(t.pnl for t in bt.closed_trades), bt.closed_trades[-1].exit.fill_bar_index)

    first = figures(run(10))
    again = run(10)  # takes over what the first run left
    assert figures(again) == first
    other = run(7)  # runs while `again` still holds its lists
    assert figures(again) == first
    assert figures(other) != first
