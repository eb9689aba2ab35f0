"""Signal: makers, properties, text forms, the dict form and the dict reader."""

import math
import subprocess
import sys
from collections.abc import Mapping

import pytest

from conftest import run_threads
from mivra_core import Signal

NAN = math.nan


def kinds():
    """One signal of every kind, by name."""
    return {
        "Size": Signal.Size(0.5),
        "EquityPct": Signal.EquityPct(-0.25),
        "Hold": Signal.Hold(),
        "CloseAll": Signal.CloseAll(),
    }


def test_no_constructor_and_no_class_doc():
    with pytest.raises(TypeError, match="^No constructor defined for Signal$"):
        Signal()
    assert Signal.__doc__ is None


@pytest.mark.parametrize("name,signature", [
    ("Hold", "()"), ("Size", "(size)"), ("EquityPct", "(equity_pct)"), ("CloseAll", "()"),
    ("Long", "()"), ("Short", "()"), ("from_dict", "(obj)"), ("to_dict", "($self)"),
])
def test_method_signatures(name, signature):
    assert getattr(Signal, name).__text_signature__ == signature


@pytest.mark.parametrize("signal,size,equity_pct,is_hold,is_close_all", [
    (Signal.Size(2), 2.0, None, False, False),
    (Signal.Size(size=-0.5), -0.5, None, False, False),
    (Signal.EquityPct(2.5), None, 2.5, False, False),
    (Signal.EquityPct(equity_pct=0), None, 0.0, False, False),
    (Signal.Long(), None, 1.0, False, False),
    (Signal.Short(), None, -1.0, False, False),
    (Signal.Hold(), None, None, True, False),
    (Signal.CloseAll(), None, None, False, True),
])
def test_properties_by_kind(signal, size, equity_pct, is_hold, is_close_all):
    assert (signal.size, signal.equity_pct, signal.is_hold, signal.is_close_all) == (
        size, equity_pct, is_hold, is_close_all)
    assert signal.id is None and signal.comment is None
    for value in (signal.size, signal.equity_pct):
        assert value is None or type(value) is float


def test_long_and_short_are_equity_fractions():
    for made, same in [(Signal.Long(), Signal.EquityPct(1.0)), (Signal.Short(), Signal.EquityPct(-1.0))]:
        assert repr(made) == repr(same)
        assert made.to_dict() == same.to_dict()
        assert made != same  # no comparison of its own: identity only


@pytest.mark.parametrize("signal,kind_text", [
    (Signal.Long(), "EquityPct(1.0)"),
    (Signal.Size(1e-5), "Size(1e-5)"),
    (Signal.Size(0.0001), "Size(0.0001)"),
    (Signal.Size(1e16), "Size(1e16)"),
    (Signal.Size(123456789012345.6), "Size(123456789012345.6)"),
    (Signal.Size(-0.0), "Size(-0.0)"),
    (Signal.Size(NAN), "Size(NaN)"),
    (Signal.EquityPct(-math.inf), "EquityPct(-inf)"),
    (Signal.Hold(), "Hold"),
    (Signal.CloseAll(), "CloseAll"),
])
def test_debug_form(signal, kind_text):
    text = f"Signal {{ kind: {kind_text}, id: None, comment: None }}"
    assert repr(signal) == text
    assert str(signal) == text


@pytest.mark.parametrize("value,form", [
    ("entry", '"entry"'),
    ('say "hi"', r'"say \"hi\""'),
    ("back\\slash", r'"back\\slash"'),
    ("tab\tnl\ncr\rnul\0", r'"tab\tnl\ncr\rnul\0"'),
    ("bell\x07 del\x7f", r'"bell\u{7} del\u{7f}"'),
    ("it's Zürich ß 東京", "\"it's Zürich ß 東京\""),
    ("e\u0301", r'"e\u{301}"'),  # a combining mark is escaped
])
def test_texts_print_in_quoted_form(value, form):
    s = Signal.Hold()
    s.id = value
    s.comment = value
    assert repr(s) == f"Signal {{ kind: Hold, id: Some({form}), comment: Some({form}) }}"


def test_setters_replace_and_clear():
    s = Signal.Long()
    s.id = "entry"
    s.comment = "note"
    assert (s.id, s.comment) == ("entry", "note")
    s.id = None
    assert s.id is None and s.comment == "note"
    assert repr(s) == 'Signal { kind: EquityPct(1.0), id: None, comment: Some("note") }'


@pytest.mark.parametrize("prop", ["id", "comment"])
def test_setter_refusals_keep_the_value(prop):
    s = Signal.Size(1)
    setattr(s, prop, "kept")
    with pytest.raises(TypeError, match=f"^argument '{prop}': 'int' object cannot be converted to 'PyString'$"):
        setattr(s, prop, 5)
    with pytest.raises(AttributeError, match="^can't delete attribute$"):
        delattr(s, prop)
    assert getattr(s, prop) == "kept"


@pytest.mark.parametrize("prop", ["size", "equity_pct", "is_hold", "is_close_all"])
def test_read_only_properties(prop):
    s = Signal.Size(1)
    with pytest.raises(AttributeError):
        setattr(s, prop, 1.0)
    with pytest.raises(AttributeError):
        delattr(s, prop)


@pytest.mark.parametrize("call,message", [
    (lambda: Signal.Size("1"), "argument 'size': "),
    (lambda: Signal.EquityPct(None), "argument 'equity_pct': "),
    (lambda: Signal.Size(), None),
    (lambda: Signal.Size(1, 2), None),
    (lambda: Signal.Size(qty=1), None),
    (lambda: Signal.Hold(1), None),
])
def test_maker_argument_errors(call, message):
    with pytest.raises(TypeError) as info:
        call()
    if message:
        assert str(info.value).startswith(message)


def test_payloads_are_stored_unchanged():
    assert math.isnan(Signal.Size(NAN).size)
    assert math.copysign(1.0, Signal.EquityPct(-0.0).equity_pct) == -1.0
    assert Signal.Size(True).size == 1.0  # any float conversion of the interpreter


# ---- dict form ----

def test_dict_form_keys_and_values():
    s = Signal.Size(0.5)
    s.id = "a"
    d = s.to_dict()
    assert list(d) == ["kind", "id", "comment"]
    assert list(d["kind"]) == ["kind", "value"]
    assert d == {"kind": {"kind": "Size", "value": 0.5}, "id": "a", "comment": None}
    assert Signal.Hold().to_dict()["kind"] == {"kind": "Hold", "value": []}
    assert Signal.CloseAll().to_dict()["kind"] == {"kind": "CloseAll", "value": []}


@pytest.mark.parametrize("name", ["Size", "EquityPct", "Hold", "CloseAll"])
@pytest.mark.parametrize("id_,comment", [(None, None), ("tag", "free \"text\"\n")])
def test_dict_round_trip(name, id_, comment):
    s = kinds()[name]
    s.id, s.comment = id_, comment
    back = Signal.from_dict(s.to_dict())
    assert repr(back) == repr(s)
    assert back.to_dict() == s.to_dict()


class ListedMapping(Mapping):
    """A mapping that lists its keys as given (repeats allowed) and refuses
    to hand out the value of a key it was told is poisoned."""

    def __init__(self, pairs, poisoned=()):
        self.pairs = pairs
        self.poisoned = set(poisoned)

    def keys(self):
        return [k for k, _ in self.pairs]

    def __iter__(self):
        return iter(self.keys())

    def __len__(self):
        return len(self.pairs)

    def __getitem__(self, key):
        if key in self.poisoned:
            raise AssertionError(f"value of {key!r} was read")
        for k, v in self.pairs:
            if k == key:
                return v
        raise KeyError(key)


class DictSubclass(dict):
    pass


@pytest.mark.parametrize("obj,expected", [
    ({"kind": {"kind": "Size", "value": 2.0}}, "Size(2.0)"),
    ({"kind": {"value": 2.0, "kind": "Size"}}, "Size(2.0)"),
    ({"kind": {"kind": "EquityPct", "value": 3}}, "EquityPct(3.0)"),
    ({"kind": {"kind": "Hold", "value": ()}}, "Hold"),
    ({"kind": {"value": [], "kind": "CloseAll"}}, "CloseAll"),
    ({"kind": {"kind": {"CloseAll": 0}, "value": []}, "note": 1}, "CloseAll"),
    ({"kind": {"value": -1.5, "kind": {"Size": None}}}, "Size(-1.5)"),
    ({"kind": {"kind": "Size", "extra": object(), "value": NAN}}, "Size(NaN)"),
    (DictSubclass(kind=DictSubclass(kind="Hold", value=[])), "Hold"),
    (ListedMapping([("note", 1), ("kind", ListedMapping([("value", 1.0), ("x", 0), ("kind", "Size")], {"x"}))],
                   {"note"}), "Size(1.0)"),
])
def test_from_dict_accepts(obj, expected):
    s = Signal.from_dict(obj)
    assert repr(s) == f"Signal {{ kind: {expected}, id: None, comment: None }}"


def test_from_dict_reads_id_and_comment_in_any_order():
    s = Signal.from_dict({"comment": "c", "id": None, "kind": {"kind": "Hold", "value": []}})
    assert (s.id, s.comment) == (None, "c")


KIND_LIST = "expected one of `Size`, `EquityPct`, `Hold`, `CloseAll`"


@pytest.mark.parametrize("obj,message", [
    (5, "unexpected type: 'int' object cannot be converted to 'Mapping'"),
    ([("kind", 1)], "unexpected type: 'list' object cannot be converted to 'Mapping'"),
    ({"kind": "Hold"}, "unexpected type: 'str' object cannot be converted to 'Mapping'"),
    ({}, "missing field `kind`"),
    ({"id": "a", "comment": None}, "missing field `kind`"),
    ({1: 2, "kind": {"kind": "Hold", "value": []}}, "dict keys must have type str"),
    ({"kind": {"kind": "Hold", 0: 1}}, "dict keys must have type str"),
    ({"kind": {}}, "missing field `kind`"),
    ({"kind": {"value": []}}, "missing field `kind`"),
    ({"kind": {"kind": "Hold"}}, "missing field `value`"),
    ({"kind": {"kind": "hold", "value": []}}, f"unknown variant `hold`, {KIND_LIST}"),
    ({"kind": {"value": [], "kind": "Buy"}}, f"unknown variant `Buy`, {KIND_LIST}"),
    ({"kind": {"kind": 1, "value": []}}, "expected either a str or dict for enum"),
    ({"kind": {"kind": {}, "value": []}}, "expected tagged enum dict to have exactly 1 key"),
    ({"kind": {"kind": {"Hold": 0, "Size": 0}, "value": []}}, "expected tagged enum dict to have exactly 1 key"),
    ({"kind": {"kind": {1: 0}, "value": []}}, "dict keys must have type str"),
    ({"kind": {"kind": "Hold", "value": []}, "id": 5}, "unexpected type: 'int' object cannot be converted to 'PyString'"),
    ({"comment": b"x", "kind": {"kind": "Hold", "value": []}},
     "unexpected type: 'bytes' object cannot be converted to 'PyString'"),
    # payloads, with the tag first and with the tag last
    ({"kind": {"kind": "Hold", "value": [1]}}, "expected sequence of length 0, got 1"),
    ({"kind": {"value": (1, 2), "kind": "CloseAll"}}, "invalid length 2, expected 0 elements in sequence"),
    ({"kind": {"value": 5, "kind": "Hold"}}, "invalid type: integer `5`, expected tuple variant SignalKind::Hold"),
    ({"kind": {"kind": "CloseAll", "value": None}}, "invalid type: None, expected tuple variant SignalKind::CloseAll"),
    ({"kind": {"kind": "Size", "value": "1"}}, 'invalid type: string "1", expected f64'),
    ({"kind": {"value": [], "kind": "EquityPct"}}, "invalid type: sequence, expected f64"),
    ({"kind": {"kind": "Size", "value": True}}, "invalid type: boolean `True`, expected f64"),
    # a key listed twice
    (ListedMapping([("kind", {"kind": "Hold", "value": []})] * 2), "duplicate field `kind`"),
    (ListedMapping([("id", None), ("id", None)]), "duplicate field `id`"),
    (ListedMapping([("comment", None), ("comment", None)]), "duplicate field `comment`"),
    ({"kind": ListedMapping([("kind", "Hold"), ("kind", "Hold")])}, "duplicate field `kind`"),
    ({"kind": ListedMapping([("value", []), ("value", [])])}, "duplicate field `value`"),
    ({"kind": ListedMapping([("kind", "Hold"), ("value", []), ("value", [])])}, "duplicate field `value`"),
    ({"kind": ListedMapping([("value", []), ("kind", "Hold"), ("kind", "Hold")])}, "duplicate field `kind`"),
])
def test_from_dict_refuses(obj, message):
    with pytest.raises(ValueError) as info:
        Signal.from_dict(obj)
    assert type(info.value) is ValueError
    assert str(info.value) == message


def test_from_dict_argument_binding():
    assert Signal.from_dict(obj={"kind": {"kind": "Hold", "value": []}}).is_hold
    with pytest.raises(TypeError):
        Signal.from_dict()


def test_usable_from_another_thread():
    s = Signal.Size(1.0)
    out = []

    def work():
        s.id = "t"
        out.append((repr(s), s.to_dict()["id"], repr(Signal.Long())))

    run_threads(work)
    assert out == [('Signal { kind: Size(1.0), id: Some("t"), comment: None }', "t",
                    "Signal { kind: EquityPct(1.0), id: None, comment: None }")]


# A tag mapping whose length says one thing and whose keys() yields another.
# Read by its told length, the first case indexes an empty key list and
# crashes the interpreter, so each case runs in a child process.
LYING_TAG_CHILD = r"""
import sys
from collections.abc import Mapping
from mivra_core import Signal

told, keys, base = int(sys.argv[1]), sys.argv[2].split(",") if sys.argv[2] else [], sys.argv[3]


class LyingDict(dict):
    def __len__(self):
        return told

    def keys(self):
        return list(keys)


class LyingMapping(Mapping):
    def __len__(self):
        return told

    def keys(self):
        return list(keys)

    def __iter__(self):
        return iter(keys)

    def __getitem__(self, key):
        return 0


tag = LyingDict() if base == "dict" else LyingMapping()
try:
    s = Signal.from_dict({"kind": {"kind": tag, "value": []}, "id": None, "comment": None})
except ValueError as e:
    print("ValueError:", e)
else:
    print(repr(s))
"""

ONE_KEY = "ValueError: expected tagged enum dict to have exactly 1 key"


@pytest.mark.parametrize("base", ["dict", "Mapping"])
@pytest.mark.parametrize("told,keys,expected", [
    (1, "", ONE_KEY),
    (1, "Hold,CloseAll", ONE_KEY),
    (2 ** 32 + 1, "Hold", ONE_KEY),  # a length past 32 bits is not 1 either
    (1, "Hold", "Signal { kind: Hold, id: None, comment: None }"),
])
def test_a_tag_is_read_by_the_keys_it_yields_not_its_told_length(base, told, keys, expected):
    out = subprocess.run([sys.executable, "-c", LYING_TAG_CHILD, str(told), keys, base],
                         capture_output=True, text=True, timeout=60)
    assert (out.returncode, out.stdout.strip()) == (0, expected), out.stderr
