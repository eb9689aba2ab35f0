"""Trade, TradeEvent and TradeDirection: snapshot objects, dict forms, direction rules."""


import pytest

from conftest import backtest_over, daily_bars, run_threads
from mivra_core import Signal, Trade, TradeDirection, TradeEvent

LONG, SHORT = TradeDirection.Long, TradeDirection.Short


@pytest.mark.parametrize("cls", [Trade, TradeEvent, TradeDirection])
def test_no_constructor_and_no_class_doc(cls):
    with pytest.raises(TypeError, match=f"^No constructor defined for {cls.__name__}$"):
        cls()
    assert cls.__doc__ is None


def test_direction_forms():
    assert (repr(LONG), str(LONG), repr(SHORT), str(SHORT)) == (
        "TradeDirection.Long", "TradeDirection.Long", "TradeDirection.Short", "TradeDirection.Short")
    assert (int(LONG), int(SHORT)) == (1, -1)
    assert TradeDirection.Long is TradeDirection.Long  # made once


# (left, right, ==): members, ints (bools are ints), and everything else unequal
@pytest.mark.parametrize("left,right,equal", [
    (LONG, LONG, True),
    (LONG, SHORT, False),
    (SHORT, SHORT, True),
    (LONG, 1, True),
    (SHORT, -1, True),
    (LONG, -1, False),
    (LONG, 2, False),
    (LONG, True, True),
    (SHORT, False, False),
    (LONG, 1.0, False),
    (LONG, "1", False),
    (LONG, None, False),
    (LONG, 2**64 + 1, False),
    (SHORT, -(2**63) - 1, False),
    (SHORT, -(2**200), False),
])
def test_direction_equality_matrix(left, right, equal):
    assert (left == right) is equal
    assert (left != right) is (not equal)
    assert (right == left) is equal  # the reflected operation answers the same
    assert (right != left) is (not equal)


@pytest.mark.parametrize("other", [SHORT, 0, 1.0])
@pytest.mark.parametrize("op", ["<", "<=", ">", ">="])
def test_direction_has_no_ordering(op, other):
    with pytest.raises(TypeError):
        eval(f"LONG {op} other")


def test_direction_is_not_hashable():
    with pytest.raises(TypeError):
        hash(LONG)
    with pytest.raises(TypeError):
        {SHORT}


# ---- trades and events out of a backtest ----

EVENT_KEYS = ["id", "order_bar_index", "fill_bar_index", "price", "comment"]


def tagged(signal, tag):
    signal.id = tag
    return signal


@pytest.fixture
def run():
    """Bars 0-7: a long of 2 tagged "in" asked on bar 0 and closed on bar 2 by a
    tagged "out"; then a short of 0.5 without tag asked on bar 4, still open."""
    bt, _ = backtest_over(daily_bars(8))
    bt.signal_dict({0: tagged(Signal.Size(2), "in"), 2: tagged(Signal.Size(-2), "out"), 4: Signal.Size(-0.5)})
    return bt


def test_closed_trade(run):
    (trade,) = run.closed_trades
    assert (trade.is_active, trade.is_closed, trade.size, trade.pnl) == (False, True, 2.0, 4.0)
    assert trade.direction == LONG and trade.direction is not TradeDirection.Long
    entry, exit_ = trade.entry, trade.exit
    assert (entry.id, entry.order_bar_index, entry.fill_bar_index, entry.price, entry.comment) == ("in", 0, 1, 101.0, None)
    assert (exit_.id, exit_.order_bar_index, exit_.fill_bar_index, exit_.price, exit_.comment) == ("out", 2, 3, 103.0, None)
    assert type(entry.order_bar_index) is int and type(entry.price) is float
    d = trade.to_dict()
    assert list(d) == ["size", "pnl", "entry", "exit"]
    assert list(d["entry"]) == EVENT_KEYS
    assert d == {"size": 2.0, "pnl": 4.0, "entry": entry.to_dict(), "exit": exit_.to_dict()}


# Fill texts live in place up to 14 bytes and on the heap beyond; a trade
# copied out, split or kept open must carry its texts whole either way.
@pytest.mark.parametrize("tag", ["", "x" * 14, "y" * 15, "käse-" * 9])
def test_fill_texts_of_every_length(tag):
    bt, _ = backtest_over(daily_bars(8))
    # Bar 0 opens 2 tagged `tag`; bar 2 closes 1 of it (a split) tagged
    # `tag` + "!"; the rest stays open.
    bt.signal_dict({0: tagged(Signal.Size(2), tag), 2: tagged(Signal.Size(-1), tag + "!")})
    (closed,) = bt.closed_trades
    (still_open,) = bt.open_trades
    assert (closed.entry.id, closed.exit.id, still_open.entry.id) == (tag, tag + "!", tag)
    assert closed.to_dict()["exit"]["id"] == tag + "!"
    assert bt.open_trades_ids == [tag]
    del bt
    assert (closed.entry.id, still_open.entry.id) == (tag, tag)


def test_open_trade(run):
    (trade,) = run.open_trades
    assert (trade.is_active, trade.is_closed, trade.exit, trade.size) == (True, False, None, -0.5)
    assert trade.direction == SHORT and trade.direction != LONG
    assert trade.to_dict()["exit"] is None
    assert trade.entry.to_dict() == {"id": None, "order_bar_index": 4, "fill_bar_index": 5, "price": 105.0,
                                     "comment": None}


def test_trades_and_events_are_snapshots():
    bt, _ = backtest_over(daily_bars(8))
    steps = iter(bt)
    next(steps)
    bt.signal(Signal.Size(1))
    next(steps)
    next(steps)
    (trade,) = bt.open_trades
    entry = trade.entry
    assert trade.entry is not entry and trade.entry.to_dict() == entry.to_dict()
    bt.signal(Signal.CloseAll())
    for _ in steps:
        pass
    (live,) = bt.closed_trades
    assert (live.pnl, live.is_closed) == (2.0, True)
    assert (trade.pnl, trade.exit, trade.is_active) == (1.0, None, True)


@pytest.mark.parametrize("cls,prop", [(Trade, "size"), (Trade, "pnl"), (Trade, "entry"), (TradeEvent, "price"),
                                      (TradeEvent, "id"), (TradeEvent, "order_bar_index")])
def test_properties_are_read_only(run, cls, prop):
    obj = run.closed_trades[0] if cls is Trade else run.closed_trades[0].entry
    with pytest.raises(AttributeError):
        setattr(obj, prop, 1)


def test_property_docs():
    assert Trade.size.__doc__ == (
        "the direction and the number of contracts traded in the closed trade. If the value is > 0, the market "
        "position was long. If the value is < 0, the market position was short.")
    assert Trade.pnl.__doc__ is None and TradeEvent.price.__doc__ is None
    assert Trade.to_dict.__text_signature__ == "($self)"
    assert TradeEvent.to_dict.__text_signature__ == "($self)"


def test_usable_from_another_thread(run):
    trade = run.closed_trades[0]
    out = []
    run_threads(lambda: out.append((trade.to_dict(), trade.entry.id, int(trade.direction))))
    assert out == [(trade.to_dict(), "in", 1)]
