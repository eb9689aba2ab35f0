"""Trade, TradeEvent and TradeDirection: snapshot objects, dict forms, direction rules."""

import pytest

from mivra_core import Trade, TradeDirection, TradeEvent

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
