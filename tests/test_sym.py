import math

import pytest

import mivra_core
from mivra_core import Sym, SymKind

FIELDS = [
    "id", "ticker_id", "kind", "min_tick", "min_qty", "prefix", "currency",
    "base_currency", "ticker", "country", "price_scale", "point_value", "metadata",
]
TEXT_FIELDS = [f for f in FIELDS if f not in ("kind", "min_tick", "min_qty", "price_scale", "point_value")]
FLOAT_FIELDS = ["min_tick", "min_qty", "price_scale", "point_value"]


def same_float(a, b):
    return (math.isnan(a) and math.isnan(b)) or a == b


# ---- SymKind ----

@pytest.mark.parametrize(
    "make, text, periods",
    [
        (SymKind.Stock, "stock", 252.0),
        (SymKind.Future, "future", 252.0),
        (SymKind.Option, "option", 252.0),
        (SymKind.Forex, "forex", 252.0),
        (SymKind.Crypto, "crypto", 365.0),
        (SymKind.Unknown, "unknown", 252.0),
    ],
)
def test_kinds_text_periods_and_from_str(make, text, periods):
    kind = make()
    assert str(kind) == repr(kind) == text
    assert kind.periods == periods
    back = SymKind.from_str(text)
    assert str(back) == text and back.periods == periods


@pytest.mark.parametrize(
    "text, debug",
    [("Crypto", '"Crypto"'), ("", '""'), (" crypto", '" crypto"'), ("crypto\n", '"crypto\\n"')],
)
def test_from_str_other_keeps_text_unchanged(text, debug):
    kind = SymKind.from_str(text)
    assert str(kind) == text
    assert kind.periods == 252.0
    s = Sym()
    s.kind = kind
    assert str(s) == f"Sym(ticker_id=None, id=None, kind=Other({debug}))"


def test_other_spelling_a_kind_stays_other():
    kind = SymKind.Other("crypto")
    assert str(kind) == "crypto"
    assert kind.periods == 252.0
    s = Sym()
    s.kind = kind
    assert str(s) == 'Sym(ticker_id=None, id=None, kind=Other("crypto"))'


@pytest.mark.parametrize("method", [SymKind.Other, SymKind.from_str])
@pytest.mark.parametrize("bad", [None, 1, b"crypto"])
def test_kind_text_argument_type_error_names_kind(method, bad):
    with pytest.raises(TypeError, match="^argument 'kind': "):
        method(bad)


def test_symkind_has_no_constructor_and_no_comparison():
    with pytest.raises(TypeError, match="^No constructor defined for SymKind$"):
        SymKind()
    assert SymKind.Crypto() != SymKind.Crypto()


# ---- Sym fields and properties ----

def test_default_sym():
    s = Sym()
    assert str(s) == repr(s) == "Sym(ticker_id=None, id=None, kind=Unknown)"
    for f in TEXT_FIELDS:
        assert getattr(s, f) is None
    for f in FLOAT_FIELDS:
        assert math.isnan(getattr(s, f))
    assert str(s.kind) == "unknown"
    assert Sym.__text_signature__ == "()"


def test_text_form_quotes_texts():
    s = Sym()
    s.ticker_id = 'A"B\\C\t'
    s.id = "x"
    s.kind = SymKind.Stock()
    assert str(s) == 'Sym(ticker_id=Some("A\\"B\\\\C\\t"), id=Some("x"), kind=Stock)'


@pytest.mark.parametrize("field", TEXT_FIELDS)
def test_text_property_round_trip_and_type_error(field):
    s = Sym()
    setattr(s, field, "value")
    assert getattr(s, field) == "value"
    with pytest.raises(TypeError, match=f"^argument '{field}': ") as err:
        setattr(s, field, 3)
    assert isinstance(err.value.__cause__, TypeError)
    assert getattr(s, field) == "value"
    setattr(s, field, None)
    assert getattr(s, field) is None
    with pytest.raises(AttributeError, match="^can't delete attribute$"):
        delattr(s, field)


class Floaty:
    def __float__(self):
        return 2.5


class Indexy:
    def __index__(self):
        return 7


@pytest.mark.parametrize("field", FLOAT_FIELDS)
@pytest.mark.parametrize("value, stored", [(1.5, 1.5), (3, 3.0), (True, 1.0), (Floaty(), 2.5),
                                           (Indexy(), 7.0), (-0.0, -0.0), (float("inf"), float("inf"))])
def test_float_property_accepts_numbers(field, value, stored):
    s = Sym()
    setattr(s, field, value)
    assert getattr(s, field) == stored


@pytest.mark.parametrize("field", FLOAT_FIELDS)
@pytest.mark.parametrize("bad", ["1.0", None, [1.0]])
def test_float_property_type_error_keeps_value(field, bad):
    s = Sym.BTC_USD()
    before = getattr(s, field)
    with pytest.raises(TypeError, match=f"^argument '{field}': "):
        setattr(s, field, bad)
    assert getattr(s, field) == before
    with pytest.raises(AttributeError, match="^can't delete attribute$"):
        delattr(s, field)


def test_kind_property_copies_and_refuses_text():
    s = Sym()
    kind = SymKind.Crypto()
    s.kind = kind
    assert str(s.kind) == "crypto"
    assert s.kind is not s.kind
    with pytest.raises(TypeError, match="^argument 'kind': 'str' object cannot be converted to 'SymKind'$"):
        s.kind = "crypto"
    assert str(s.kind) == "crypto"
    with pytest.raises(AttributeError, match="^can't delete attribute$"):
        del s.kind


def test_qty_scale_is_read_only():
    with pytest.raises(AttributeError):
        Sym.BTC_USD().qty_scale = 1.0


# ---- qty_scale ----

@pytest.mark.parametrize(
    "min_qty, scale",
    [
        (0.000001, 1000000.0),
        (0.001, 1000.0),
        (0.3, 3.0),        # 3.33... rounds down
        (0.4, 3.0),        # 2.5 rounds away from zero
        (0.8, 1.0),        # 1.25
        (2.0 / 3.0, 2.0),  # 1.5 rounds away from zero
        (1.0, 1.0),
        # Steps above 1 keep the exact reciprocal, never 0.
        (2.0, 0.5),
        (2.5, 0.4),
        (3.0, 1.0 / 3.0),
        (100.0, 0.01),
    ],
)
def test_qty_scale(min_qty, scale):
    s = Sym()
    s.min_qty = min_qty
    assert s.qty_scale == scale


@pytest.mark.parametrize("min_qty", [0.0, -0.0, -1.0, float("nan"), float("-inf")])
def test_qty_scale_refuses_non_positive_min_qty(min_qty):
    s = Sym()
    s.min_qty = min_qty
    with pytest.raises(mivra_core.PanicException, match="^min_qty must be greater than 0.0$"):
        s.qty_scale
    assert same_float(s.min_qty, min_qty)


def test_qty_scale_refuses_an_infinite_step():
    # 1 / inf would be a scale of 0: nothing could ever be traded.
    s = Sym()
    s.min_qty = float("inf")
    with pytest.raises(mivra_core.PanicException, match="^min_qty must be finite$"):
        s.qty_scale


# ---- presets ----

PRESETS = {
    "BTC_USD": ("MIVRA__BITSTAMP:BTCUSD", "BITSTAMP:BTCUSD", 1.0, 0.000001, "BITSTAMP", "BTC", "BTCUSD", 1.0, 1000000.0),
    "ETH_USD": ("MIVRA__BITSTAMP:ETHUSD", "BITSTAMP:ETHUSD", 0.1, 0.0001, "BITSTAMP", "ETH", "ETHUSD", 10.0, 10000.0),
    "SOL_USD": ("MIVRA__BINANCE:SOLUSD", "BINANCE:SOLUSD", 0.01, 0.001, "BINANCE", "SOL", "SOLUSD", 100.0, 1000.0),
    "DOGE_USD": ("MIVRA__BINANCE:DOGEUSD", "BINANCE:DOGEUSD", 0.0001, 0.001, "BINANCE", "DOGE", "DOGEUSD", 10000.0, 1000.0),
}


@pytest.mark.parametrize("name", PRESETS)
def test_presets(name):
    id_, ticker_id, min_tick, min_qty, prefix, base, ticker, price_scale, qty_scale = PRESETS[name]
    s = getattr(Sym, name)()
    assert s.to_dict() == {
        "id": id_, "ticker_id": ticker_id, "kind": "crypto", "min_tick": min_tick, "min_qty": min_qty,
        "prefix": prefix, "currency": "USD", "base_currency": base, "ticker": ticker, "country": None,
        "price_scale": price_scale, "point_value": 1.0, "metadata": None,
    }
    assert s.qty_scale == qty_scale
    assert s.kind.periods == 365.0
    assert str(s) == f'Sym(ticker_id=Some("{ticker_id}"), id=Some("{id_}"), kind=Crypto)'
    other = getattr(Sym, name)()
    assert other is not s and other != s


# ---- dict form ----

def test_default_to_dict():
    d = Sym().to_dict()
    assert list(d) == FIELDS
    assert d["kind"] == "unknown"
    for f in TEXT_FIELDS:
        assert d[f] is None
    for f in FLOAT_FIELDS:
        assert type(d[f]) is float and math.isnan(d[f])


def full_sym():
    s = Sym.ETH_USD()
    s.country = "MT"
    s.metadata = "note \u00e9"
    s.kind = SymKind.Other("perpetual")
    s.point_value = float("nan")
    return s


@pytest.mark.parametrize("make", [Sym, Sym.BTC_USD, full_sym])
def test_dict_round_trip(make):
    s = make()
    back = Sym.from_dict(s.to_dict())
    for f in FIELDS:
        a, b = getattr(s, f), getattr(back, f)
        if f == "kind":
            assert str(a) == str(b) and a.periods == b.periods
        elif f in FLOAT_FIELDS:
            assert same_float(a, b)
        else:
            assert a == b
    assert str(back) == str(s)


def test_from_dict_other_spelling_a_kind_becomes_that_kind():
    s = Sym()
    s.kind = SymKind.Other("crypto")
    back = Sym.from_dict(s.to_dict())
    assert back.kind.periods == 365.0
    assert str(back).endswith("kind=Crypto)")


def test_from_dict_ignores_extra_keys_and_takes_any_mapping():
    d = Sym.BTC_USD().to_dict()
    d["extra"] = object()

    class Mapping:
        def __getitem__(self, key):
            return d[key]

    assert str(Sym.from_dict(Mapping())) == str(Sym.BTC_USD())
    assert Sym.from_dict(dict=d).ticker == "BTCUSD"


@pytest.mark.parametrize(
    "change, error, message",
    [
        ({"metadata": None}, KeyError, "'metadata'"),
        ({"id": None}, KeyError, "'id'"),
        ({"kind": None}, None, "'NoneType' object cannot be converted to 'PyString'"),
        ({"kind": 1}, None, "'int' object cannot be converted to 'PyString'"),
        ({"min_tick": "0.1"}, None, "must be real number, not str"),
        ({"min_qty": None}, None, "must be real number, not NoneType"),
        ({"currency": 5}, None, "'int' object cannot be converted to 'PyString'"),
        # The first failing key in declared order decides.
        ({"ticker_id": 1, "metadata": None}, None, "'int' object cannot be converted to 'PyString'"),
    ],
)
def test_from_dict_errors(change, error, message):
    d = Sym.BTC_USD().to_dict()
    for key, value in change.items():
        if error is KeyError and value is None:
            del d[key]
        else:
            d[key] = value
    with pytest.raises(error or TypeError) as err:
        Sym.from_dict(d)
    assert str(err.value) == message  # the key is not named in a TypeError


@pytest.mark.parametrize("bad", [None, 1, "text"])
def test_from_dict_non_mapping(bad):
    with pytest.raises(TypeError):
        Sym.from_dict(bad)
