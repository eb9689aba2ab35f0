"""Module-level metric functions: formulas, guards, operation order and argument errors."""

import math
from fractions import Fraction

import pytest

import mivra_core as m
from mivra_core import Timeframe

NAN = math.nan
INF = math.inf


def same(a, b):
    """Bit-for-bit equality that tells -0.0 from 0.0 and lets NaN equal NaN."""
    return a.hex() == b.hex()


# (function, arguments, expected result); each group says what its rows catch.
CASES = [
    # expectancy: the smallest of two or more wins is dropped, a single win stays,
    # zero and NaN count as losses.
    ("expectancy", ([],), NAN),
    ("expectancy", ([5.0],), NAN),
    ("expectancy", ([-1.0, -2.0],), NAN),
    ("expectancy", ([5.0, -2.0],), 0.75),
    ("expectancy", ([10.0, 5.0, -5.0],), 0.5),
    ("expectancy", ([4.0, 2.0, 1.0, -1.0, -3.0],), 0.25),
    ("expectancy", ([1.0, 10.0, 5.0, -5.0],), (7.5 * (2 / 3) + (1 / 3) * -5.0) / 5.0),
    ("expectancy", ([3.0, 0.0],), INF),
    ("expectancy", ([5.0, NAN, -1.0],), NAN),
    ("expectancy", ((1.0, -1.0),), 0.0),
    # the wins left are added from the largest down: 1e16 first swallows both 1.0s
    ("expectancy", ([1.0, 1.0, 1e16, 0.5, -1.0],), ((1e16 + 1.0) + 1.0) / 3 * 0.75 + 0.25 * -1.0),
    ("expectancy_score", (0.5, 4.0), 2.0),
    ("expectancy_score", (NAN, 0.0), NAN),
    ("pnl", (2.0, 100.0, 110.0), 20.0),
    ("pnl", (-2.0, 100.0, 110.0), -20.0),
    ("pnl", (3.0, 0.1, 0.3), 0.6),  # qty * (current - entry), not qty*current - qty*entry
    ("profit_factor", (10.0, 4.0), 2.5),
    ("profit_factor", (10.0, 0.0), NAN),
    ("profit_factor", (10.0, -0.0), NAN),
    ("profit_factor", (10.0, NAN), NAN),
    ("long_net_profit_ratio", (100.0, -50.0), 2.0),
    ("long_net_profit_ratio", (100.0, 50.0), -2.0),
    ("long_net_profit_ratio", (100.0, -0.0), NAN),
    ("win_rate", (3, 4), 0.75),
    ("win_rate", (3, 0), NAN),
    ("win_rate", (True, 2), 0.5),
    ("win_rate", (2**64 - 1, 2**64 - 1), 1.0),
    ("win_rate", (2**53 + 1, 1), 2.0**53),  # a count becomes the nearest float
    ("avg_trade", (10.0, 4), 2.5),
    ("avg_trade", (10.0, 0), NAN),
    ("avg_winning_trade", (9.0, 3), 3.0),
    ("avg_winning_trade", (9.0, 0), NAN),
    ("avg_losing_trade", (9.0, 2), 4.5),
    ("avg_losing_trade", (9.0, 0), NAN),
    ("avg_win_loss_ratio", (3.0, 1.5), 2.0),
    ("avg_win_loss_ratio", (3.0, -0.0), NAN),
    ("sharpe_ratio", (0.5, 0.25, 0.0), 2.0),
    ("sharpe_ratio", (0.5, 0.25, 0.5), 0.0),
    ("sharpe_ratio", (0.5, 0.0, 0.1), NAN),
    ("sharpe_ratio", (0.5, NAN, 0.1), NAN),
    ("sortino_ratio", (0.5, 0.25, 0.1), (0.5 - 0.1) / 0.25),
    ("sortino_ratio", (0.5, -0.0, 0.1), NAN),
    # population variance, no annualization
    ("sharpe_ratio_from_returns", ([1.0, 3.0], 0.0), 2.0),
    ("sharpe_ratio_from_returns", ([1.0, 3.0], 1.0), 1.0),
    ("sharpe_ratio_from_returns", ([0.5], 0.0), NAN),
    ("sharpe_ratio_from_returns", ([], 0.0), NAN),
    ("sharpe_ratio_from_returns", ([1.0, NAN], 0.0), NAN),
    # downside deviation around the negative returns' own mean
    ("sortino_ratio_from_returns", ([2.0, -1.0, -3.0], 0.0), -2 / 3),
    ("sortino_ratio_from_returns", ([2.0, -1.0, -3.0], 1.0), (-2 / 3) - 1.0),
    ("sortino_ratio_from_returns", ([2.0, -1.0], 0.0), NAN),
    ("sortino_ratio_from_returns", ([2.0, 0.0, NAN], 0.0), NAN),
    ("sortino_ratio_from_returns", ([], 0.0), NAN),
    # signed divisor, rate subtracted once, zeros and NaN in neither sum
    ("omega_ratio_from_returns", ([0.5, -0.25, 0.0], 0.0), -2.0),
    ("omega_ratio_from_returns", ([0.5, 0.5, NAN, -0.5], 0.25), -1.5),
    ("omega_ratio_from_returns", ([0.5, 0.25], 0.0), NAN),
    ("omega_ratio_from_returns", ([-1.0], 0.0), 0.0),  # the empty positive sum is -0.0
    ("omega_ratio", (1.0, -0.5, 0.0), -2.0),
    ("omega_ratio", (1.0, 0.0, 0.0), NAN),
    # the _pct functions have no guard
    ("net_profit_pct", (50.0, 1000.0), 0.05),
    ("net_profit_pct", (50.0, 0.0), INF),
    ("net_profit_pct", (50.0, -0.0), -INF),
    ("net_profit_pct", (0.0, 0.0), NAN),
    ("gross_profit_pct", (50.0, 0.0), INF),
    ("gross_loss_pct", (-50.0, 0.0), -INF),
    ("long_net_profit_pct", (25.0, 100.0), 0.25),
    ("short_net_profit_pct", (-25.0, 100.0), -0.25),
    # float counts, divisor ((tp + fp) + fn) + tn
    ("accuracy", (1, 1, 1, 1), 0.5),
    ("accuracy", (1.5, 0, 0, 0), 1.0),
    ("accuracy", (0.0, 0.0, 0.0, 0.0), NAN),
    ("accuracy", (1e16, 1.0, 1.0, 0.0), 1.0),
    ("precision", (3.0, 1.0), 0.75),
    ("precision", (0.0, 0.0), NAN),
    ("precision", (1.0, -1.0), INF),
    ("recall", (3.0, 1.0), 0.75),
    ("recall", (0.0, 0.0), NAN),
    # precision * recall, doubled, then divided: the product underflows first
    ("f1", (0.5, 1.0), 2 / 3),
    ("f1", (0.0, 0.0), NAN),
    ("f1", (0.0, -0.0), NAN),
    ("f1", (5e-324, 0.5), 0.0),
    ("annualization_factor", (Timeframe.Days(1), 252.0), 252.0),
    ("annualization_factor", (Timeframe.Weeks(1), 252.0), 36.0),
    ("annualization_factor", (Timeframe.Months(1), 252.0), 8.4),
    ("annualization_factor", (Timeframe.Hours(1), 365.0), 8760.0),
    ("annualization_factor", (Timeframe.Days(1), 0.1), 0.10000000000000002),  # ((p * 24) * 60) * 60
    # NaN and infinities are skipped; the drawdown may exceed 1
    ("max_drawdown_from_equity", ([100.0, 80.0, 120.0, 90.0],), 0.25),
    ("max_drawdown_from_equity", ([],), 0.0),
    ("max_drawdown_from_equity", ([-5.0, -10.0],), 0.0),
    ("max_drawdown_from_equity", ([0.0, 100.0, NAN, 50.0],), 0.5),
    ("max_drawdown_from_equity", ([INF, 100.0, 50.0],), 0.5),
    ("max_drawdown_from_equity", ([100.0, -50.0],), 1.5),
]


@pytest.mark.parametrize("name,args,expected", CASES, ids=[f"{c[0]}-{i}" for i, c in enumerate(CASES)])
def test_metric_values(name, args, expected):
    result = getattr(m, name)(*args)
    assert type(result) is float
    assert same(result, float(expected)), (result, expected)


def test_every_function_has_a_case():
    assert {c[0] for c in CASES} == set(SIGNATURES)


def test_equal_returns_with_an_inexact_mean_give_a_huge_ratio_not_nan():
    assert m.sharpe_ratio_from_returns([0.1, 0.1, 0.1], 0.0) > 1e15


def test_annualization_of_a_timeframe_without_span_panics():
    with pytest.raises(m.PanicException, match="Unknown timeframe"):
        m.annualization_factor(Timeframe.Ticks(1), 252.0)


SIGNATURES = {
    "expectancy": "(pnl)",
    "expectancy_score": "(expectancy, opportunity_bars)",
    "pnl": "(qty, entry_price, current_price)",
    "profit_factor": "(gross_profit, gross_loss)",
    "long_net_profit_ratio": "(long_net_profit, short_net_profit)",
    "win_rate": "(profitable_trades, total_trades)",
    "avg_trade": "(net_profit, closed_trades)",
    "avg_winning_trade": "(gross_profit, winning_trades)",
    "avg_losing_trade": "(gross_loss, losing_trades)",
    "avg_win_loss_ratio": "(avg_winning_trade, avg_losing_trade)",
    "sharpe_ratio": "(mean_returns, std_returns, risk_free_rate)",
    "sortino_ratio": "(mean_returns, negative_returns_stdev, risk_free_rate)",
    "sharpe_ratio_from_returns": "(returns, risk_free_rate)",
    "sortino_ratio_from_returns": "(returns, risk_free_rate)",
    "omega_ratio_from_returns": "(returns, risk_free_rate)",
    "omega_ratio": "(positive_returns_sum, negative_returns_sum, risk_free_rate)",
    "net_profit_pct": "(net_profit, initial_capital)",
    "gross_profit_pct": "(gross_profit, initial_capital)",
    "gross_loss_pct": "(gross_loss, initial_capital)",
    "long_net_profit_pct": "(long_net_profit, initial_capital)",
    "short_net_profit_pct": "(short_net_profit, initial_capital)",
    "accuracy": "(tp_count, fp_count, fn_count, tn_count)",
    "precision": "(tp_count, fp_count)",
    "recall": "(tp_count, fn_count)",
    "f1": "(precision, recall)",
    "annualization_factor": "(timeframe, trading_days_per_year)",
    "max_drawdown_from_equity": "(equity)",
}


def test_functions_are_registered_in_order_after_the_version():
    tail = m.__all__[m.__all__.index("_get_core_version") + 1:]
    assert tail == list(SIGNATURES)


@pytest.mark.parametrize("name,signature", SIGNATURES.items())
def test_text_signature_and_no_doc(name, signature):
    fn = getattr(m, name)
    assert fn.__text_signature__ == signature
    assert fn.__doc__ is None


def test_parameters_bind_by_keyword():
    assert m.pnl(current_price=110.0, qty=2, entry_price=100) == 20.0
    assert m.win_rate(total_trades=4, profitable_trades=1) == 0.25
    assert m.max_drawdown_from_equity(equity=(100, 50)) == 0.5


class Real:
    def __float__(self):
        return 3.0


@pytest.mark.parametrize("call,expected", [
    (lambda: m.pnl(Fraction(1, 2), 0, 4), 2.0),
    (lambda: m.pnl(Real(), 0, 1), 3.0),
    (lambda: m.pnl(True, 0, 1), 1.0),
    (lambda: m.expectancy(range(-2, 2)), (1.0 * 0.25 + 0.75 * -1.0) / 1.0),  # a range is a sequence
    (lambda: m.sharpe_ratio_from_returns(tuple([1, 3]), 0), 2.0),
])
def test_accepted_argument_kinds(call, expected):
    assert same(call(), expected)


def test_numpy_arrays_are_sequences():
    np = pytest.importorskip("numpy")
    assert m.sharpe_ratio_from_returns(np.array([1.0, 3.0]), 0.0) == 2.0


@pytest.mark.parametrize("call,exc,message", [
    # a count refuses floats with the parameter's name, and negatives without it
    (lambda: m.win_rate(3.0, 4), TypeError, "argument 'profitable_trades': "),
    (lambda: m.avg_trade(1.0, "2"), TypeError, "argument 'closed_trades': "),
    (lambda: m.win_rate(-1, 2), OverflowError, None),
    (lambda: m.win_rate(1, 2**64), OverflowError, None),
    # floats
    (lambda: m.pnl("1", 1, 1), TypeError, "argument 'qty': "),
    (lambda: m.pnl(1, None, 1), TypeError, "argument 'entry_price': "),
    (lambda: m.pnl(10**400, 1, 1), OverflowError, None),
    # sequences: not a str, not a mapping, set or generator, every element real
    (lambda: m.expectancy("1.0"), TypeError, "argument 'pnl': "),
    (lambda: m.expectancy({1.0: 2.0}), TypeError, "argument 'pnl': "),
    (lambda: m.expectancy({1.0}), TypeError, "argument 'pnl': "),
    (lambda: m.expectancy(x for x in [1.0]), TypeError, "argument 'pnl': "),
    (lambda: m.max_drawdown_from_equity([1.0, "2"]), TypeError, "argument 'equity': "),
    (lambda: m.sharpe_ratio_from_returns([1.0], None), TypeError, "argument 'risk_free_rate': "),
    (lambda: m.annualization_factor(5, 252.0), TypeError, "argument 'timeframe': "),
    # converted left to right: the first bad argument is the one named
    (lambda: m.pnl("a", None, 1), TypeError, "argument 'qty': "),
    (lambda: m.omega_ratio_from_returns("a", None), TypeError, "argument 'returns': "),
    # binding
    (lambda: m.pnl(1, 2), TypeError, None),
    (lambda: m.pnl(1, 2, 3, 4), TypeError, None),
    (lambda: m.f1(1, 2, recall=3), TypeError, None),
    (lambda: m.f1(1, rate=2), TypeError, None),
])
def test_argument_errors(call, exc, message):
    with pytest.raises(exc) as info:
        call()
    assert type(info.value) is exc
    if message is not None:
        assert str(info.value).startswith(message)
        assert info.value.__cause__ is not None
    elif exc is OverflowError:
        assert "argument" not in str(info.value)
