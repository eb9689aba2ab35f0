"""Backtest.to_pine(): the strategy text that replays a backtest's trades."""

import datetime as dt
import re
import time

import pytest

from conftest import UTC, backtest_over, daily_bars, day, utc
from mivra_core import Backtest, Ohlcv, OhlcvBar, Signal

MS0 = 1704067200000  # day(0) in milliseconds
DAY_MS = 86400000


def lines_of(text):
    """The text's lines with the generation time line taken out and checked."""
    lines = text.split("\n")
    match = re.fullmatch(r"// Generated at (\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{3}|\.\d{6})?)Z", lines[2])
    assert match, lines[2]
    return lines, dt.datetime.fromisoformat(match.group(1)).replace(tzinfo=UTC)


HEAD = [
    "//@version=5",
    'strategy("Strategy export", overlay=true, initial_capital=1000, default_qty_type = strategy.percent_of_equity,'
    " default_qty_value = 100)",
]
TYPE = [
    "",
    "",
    "type Trade",
    "    string id",
    "    int entry_open_time_ms",
    "    int exit_open_time_ms",
    "    float size",
    "        ",
]
LOOP = [
    "for i = 0 to array.size(trades) - 1",
    "    item = array.get(trades, i)",
    "    qty = math.abs(item.size)",
    "",
    "    if item.entry_open_time_ms == open_time_ms",
    "        _dir = item.size > 0 ? strategy.long : strategy.short",
    "        strategy.order(id=item.id, direction=_dir, qty=qty)",
    "",
    "    if item.exit_open_time_ms == open_time_ms",
    "        _dir = item.size > 0 ? strategy.short : strategy.long",
    "        strategy.order(id=item.id, direction=_dir, qty=qty)",
    "    ",
]


def test_full_text_of_a_run_with_open_and_closed_trades():
    bt, _ = backtest_over(daily_bars(10))
    bt.signal_dict({0: Signal.Size(1), 1: Signal.Size(-1), 2: Signal.Size(-2), 3: Signal.Size(2),
                    4: Signal.Size(1), 5: Signal.Size(-1), 6: Signal.Size(1), 7: Signal.Size(0.5)})
    before = dt.datetime.now(UTC)
    text = bt.to_pine()
    after = dt.datetime.now(UTC)
    lines, generated = lines_of(text)
    assert before - dt.timedelta(milliseconds=1) <= generated <= after
    credit = lines[3]
    assert credit.startswith("//") and "mivra" in credit

    def day(i):
        return MS0 + i * DAY_MS

    # open trades first (oldest first), then closed trades in closing order;
    # each time is that of the bar the order was taken on, not the fill bar
    trades = [
        f'trades = array.from<Trade>(Trade.new(id="0", entry_open_time_ms={day(6)}, exit_open_time_ms=na, size=1),',
        f'Trade.new(id="1", entry_open_time_ms={day(7)}, exit_open_time_ms=na, size=0.5),',
        f'Trade.new(id="2", entry_open_time_ms={day(0)}, exit_open_time_ms={day(1)}, size=1),',
        f'Trade.new(id="3", entry_open_time_ms={day(2)}, exit_open_time_ms={day(3)}, size=-2),',
        f'Trade.new(id="4", entry_open_time_ms={day(4)}, exit_open_time_ms={day(5)}, size=1))',
    ]
    assert lines == HEAD + [lines[2], credit] + TYPE + trades + ["open_time_ms = time", ""] + LOOP
    assert not text.endswith("\n")


def test_without_trades_the_array_is_typed_and_the_loop_guarded():
    bt, _ = backtest_over(daily_bars(3))
    for _ in bt:
        pass
    lines, _ = lines_of(bt.to_pine())
    guarded = ["if array.size(trades) > 0"] + [("    " + line) if line else line for line in LOOP]
    assert lines[4:] == TYPE + ["trades = array.new<Trade>()", "open_time_ms = time", ""] + guarded


def test_two_calls_differ_only_in_the_time_line():
    bt, _ = backtest_over(daily_bars(4))
    bt.signal_list([Signal.Long(), None, Signal.CloseAll()])
    first = bt.to_pine().split("\n")
    time.sleep(0.002)
    second = bt.to_pine().split("\n")
    assert first[2] != second[2]
    assert first[:2] + first[3:] == second[:2] + second[3:]


@pytest.mark.parametrize("capital,text", [
    (1000.0, "1000"),
    (2500.75, "2500.75"),
    (-0.0, "-0"),
    (1e20, "100000000000000000000"),
    (1e23, "100000000000000000000000"),  # shortest digits, not the exact binary value
    (1e-7, "0.0000001"),
    (123.456e-10, "0.0000000123456"),
    (float("nan"), "NaN"),
    (float("inf"), "inf"),
    (float("-inf"), "-inf"),
])
def test_plain_float_text(capital, text):
    bt, _ = backtest_over(daily_bars(1), initial_capital=capital)
    head = bt.to_pine().split("\n")[1]
    assert head == HEAD[1].replace("initial_capital=1000", f"initial_capital={text}")


# The export's plain form and the debug form split a number into the same
# shortest digits; only how they are written out differs.
@pytest.mark.parametrize("value,plain,debug", [
    (0.1, "0.1", "0.1"),
    (1e-7, "0.0000001", "1e-7"),
    (9.999999999999999e-05, "0.00009999999999999999", "9.999999999999999e-5"),
    (1e21, "1" + "0" * 21, "1e21"),
    (9999999999999998.0, "9999999999999998", "9999999999999998.0"),
    (5e-324, "0." + "0" * 323 + "5", "5e-324"),
    (1.7976931348623157e308, "17976931348623157" + "0" * 292, "1.7976931348623157e308"),
    (-0.0, "-0", "-0.0"),
    (-2.5e-8, "-0.000000025", "-2.5e-8"),
    (123456789.125, "123456789.125", "123456789.125"),
    (float("nan"), "NaN", "NaN"),
    (float("-inf"), "-inf", "-inf"),
])
def test_awkward_floats_in_plain_and_debug_form(value, plain, debug):
    bt, _ = backtest_over(daily_bars(1), initial_capital=value)
    assert f"initial_capital={plain}, " in bt.to_pine().split("\n")[1]
    assert repr(Signal.Size(value)) == f"Signal {{ kind: Size({debug}), id: None, comment: None }}"


@pytest.mark.parametrize("size,text", [(1.0, "1"), (-0.5, "-0.5"), (1e-7, "0.0000001"), (12.5, "12.5")])
def test_trade_sizes_in_plain_float_text(size, text):
    bt, _ = backtest_over(daily_bars(3))
    bt.signal_list([Signal.Size(size), None])
    assert f"exit_open_time_ms=na, size={text})" in bt.to_pine()


@pytest.mark.parametrize("process_orders_on_close", [False, True])
@pytest.mark.parametrize("start,first_ms", [
    (day(0), MS0),
    (utc(2024, 1, 1, 0, 0, 0, 999500), MS0 + 999),
    (utc(1969, 12, 31, 23, 59, 59, 999500), -1),  # rounded down, not toward zero
    (utc(1900, 3, 1, 12, 0, 0, 1), -2203848000000),
])
def test_order_bar_times_in_both_fill_modes(process_orders_on_close, start, first_ms):
    # The entry is asked for on bar 1 and the exit on bar 3: with fills at the
    # open they fill a bar later, on close on the same bar; either way the
    # export carries the open time of the bar the order was taken on.
    bt, _ = backtest_over(daily_bars(5, start), process_orders_on_close=process_orders_on_close)
    for i in bt:
        if i == 1:
            bt.signal(Signal.Size(2))
        if i == 3:
            bt.signal(Signal.CloseAll())
        bt.on_bar_close()
    (trade,) = bt.closed_trades
    fill_delay = 0 if process_orders_on_close else 1
    assert (trade.entry.order_bar_index, trade.entry.fill_bar_index) == (1, 1 + fill_delay)
    text = bt.to_pine()
    assert (", process_orders_on_close=true)" in text.split("\n")[1]) is process_orders_on_close
    assert (f'Trade.new(id="0", entry_open_time_ms={first_ms + DAY_MS}, '
            f"exit_open_time_ms={first_ms + 3 * DAY_MS}, size=2))") in text


def test_an_order_bar_without_open_time_fails_the_export():
    bars = daily_bars(4)
    bars[1] = OhlcvBar(open=101.0, high=101.0, low=101.0, close=101.0, volume=1.0)
    bt, _ = backtest_over(bars)
    bt.signal_list([None, Signal.Size(1), None])
    with pytest.raises(ValueError, match="^cannot export trade 0: its order bar 1 has no open_time$"):
        bt.to_pine()


def test_an_order_bar_gone_from_the_shared_list_fails_the_export():
    bt, ohlcv = backtest_over(daily_bars(6))
    bt.signal_list([None, None, Signal.Size(1), Signal.Size(-1), None])
    ohlcv.ref().clear()
    with pytest.raises(ValueError, match="^cannot export trade 0: its order bar 2 is not in the bar list$"):
        bt.to_pine()
    ohlcv.extend(Ohlcv.from_bars(daily_bars(6)))
    assert "entry_open_time_ms=" in bt.to_pine()  # the backtest is still usable


def test_signature():
    assert Backtest.to_pine.__text_signature__ == "($self)"
