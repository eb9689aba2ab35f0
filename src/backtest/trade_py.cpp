/*
 * Exposes TradeEvent, Trade and TradeDirection to Python. Two field lists drive both the read-only
 * properties and the dict forms, and the FieldConv specialisations say how a fill's text and an
 * optional fill become Python values. Property getters borrow the object, read its held value and
 * convert the result. TradeDirection gets repr, str, int and equality slots, and its Long and
 * Short members are set on the class through the ready hook.
 */
#include "backtest/trade_py.h"

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "base/field.h"
#include "pyext/decl.h"
#include "pyext/fields.h"

// A fill's text is a str or None.
template <>
struct pyext::FieldConv<mivra::FillText> {
  // An absent text becomes None; a present one is copied out of the FillText into a std::string
  // before conversion.
  static Ref get(const mivra::FillText& v) { return v ? to_py(std::string(*v)) : Ref::none(); }
};

// A fill is an object as a property and its dict form inside a trade's dict.
template <>
struct pyext::FieldConv<std::optional<mivra::TradeEvent>> {
  // The property gives a TradeEvent object, while to_dict nests the fill's own dict form, so a
  // trade's dict holds plain dicts; an absent fill is None either way.
  static Ref get(const std::optional<mivra::TradeEvent>& v) { return v ? mivra::to_py(*v) : Ref::none(); }
  static Ref to_dict(const std::optional<mivra::TradeEvent>& v) {
    return v ? mivra::trade_event_to_dict(*v) : Ref::none();
  }
};

namespace mivra {
namespace {

using pyext::Ref;

// ---- the field lists, in dict order ----

constexpr auto kEventFields = std::make_tuple(
    base::field("id", &TradeEvent::id), base::field("order_bar_index", &TradeEvent::order_bar_index),
    base::field("fill_bar_index", &TradeEvent::fill_bar_index), base::field("price", &TradeEvent::price),
    base::field("comment", &TradeEvent::comment));

// This order is both the dict's key order and the properties' order; size must stay first, since
// the doc set on props[0] below is checked against it.
constexpr auto kTradeFields = std::make_tuple(base::field("size", &Trade::size), base::field("pnl", &Trade::pnl),
                                              base::field("entry", &Trade::entry), base::field("exit", &Trade::exit));

using EventFields = pyext::FieldTable<TradeEventClass, kEventFields, pyext::ReadOnly>;
using TradeFields = pyext::FieldTable<TradeClass, kTradeFields, pyext::ReadOnly>;

// ---- TradeEvent ----

Ref event_to_dict(PyObject* self) { return EventFields::to_dict(*pyext::Borrow<TradeEventClass>(self)); }

PyMethodDef kEventMethods[] = {
    pyext::Methods<"TradeEvent">::method<"to_dict", event_to_dict>(),
    pyext::kMethodEnd,
};

auto kEventProperties = EventFields::properties();

// ---- Trade ----

// A property computed from the whole trade.
template <auto Read>
PyObject* get_trade(PyObject* self, void*) {
  return pyext::guard([&] { return Read(*pyext::Borrow<TradeClass>(self)).release(); });
}

Ref trade_to_dict_py(PyObject* self) { return TradeFields::to_dict(*pyext::Borrow<TradeClass>(self)); }

PyMethodDef kTradeMethods[] = {
    pyext::Methods<"Trade">::method<"to_dict", trade_to_dict_py>(),
    pyext::kMethodEnd,
};

auto kTradeProperties = [] {
  auto props = TradeFields::properties(
      pyext::property("direction", get_trade<[](const Trade& t) { return to_py(t.direction()); }>),
      pyext::property("is_active", get_trade<[](const Trade& t) { return pyext::to_py(t.is_active()); }>),
      pyext::property("is_closed", get_trade<[](const Trade& t) { return pyext::to_py(t.is_closed()); }>));
  props[0].doc =
      "the direction and the number of contracts traded in the closed trade. If the value is > 0, the market "
      "position was long. If the value is < 0, the market position was short.";
  return props;
}();
// Fails the build if a reorder of the field list would make the doc set on props[0] land on
// another field.
static_assert(std::get<0>(kTradeFields).member == &Trade::size, "the doc above belongs to size");

// ---- TradeDirection ----

PyObject* direction_repr(PyObject* self) {
  return pyext::guard([&] {
    const std::string text(trade_direction_text(*pyext::Borrow<TradeDirectionClass>(self)));
    return pyext::to_py(text).release();
  });
}

int64_t direction_value(PyObject* self) {
  // The enum's underlying values are the integers: Long is 1, Short is -1.
  return static_cast<int64_t>(*pyext::Borrow<TradeDirectionClass>(self));
}

PyObject* direction_int(PyObject* self) {
  return pyext::guard([&] { return pyext::to_py(direction_value(self)).release(); });
}

// Equal to the same member and to the int 1 or -1 (a bool is an int); an
// int beyond 64 bits is simply unequal. Everything else, orderings included,
// is left to the interpreter's fallback.
PyObject* direction_compare(PyObject* self, PyObject* other, int op) {
  return pyext::guard([&]() -> PyObject* {
    // Orderings such as < return NotImplemented, so the other operand may answer instead.
    if (op != Py_EQ && op != Py_NE) return Ref::borrow(Py_NotImplemented).release();
    bool equal = false;
    if (PyTradeDirection::check(other)) {
      equal = direction_value(self) == direction_value(other);
    } else if (PyLong_Check(other)) {
      int overflow = 0;
      // A value that does not fit 64 bits sets overflow instead of failing and is then unequal:
      // for 2**70, == gives False.
      const long long v = PyLong_AsLongLongAndOverflow(other, &overflow);
      // -1 is a valid result here (it equals Short), so only a pending error marks a failure.
      if (v == -1 && PyErr_Occurred()) pyext::rethrow_current();
      equal = overflow == 0 && v == direction_value(self);
    } else {
      return Ref::borrow(Py_NotImplemented).release();
    }
    // One test serves both operators: for Short == -1, equal is true and op is Py_EQ, giving True;
    // the same pair with != gives False.
    return pyext::to_py(equal == (op == Py_EQ)).release();
  });
}

void add_members(PyTypeObject* type) {
  PyObject* cls = reinterpret_cast<PyObject*>(type);
  pyext::check(PyObject_SetAttrString(cls, "Long", PyTradeDirection::make(TradeDirection::Long).get()));
  pyext::check(PyObject_SetAttrString(cls, "Short", PyTradeDirection::make(TradeDirection::Short).get()));
}

}  // namespace

Ref to_py(const TradeEvent& event) { return PyTradeEvent::make(event); }
Ref to_py(const Trade& trade) { return PyTrade::make(trade); }
Ref to_py(TradeDirection direction) { return PyTradeDirection::make(direction); }

Ref trade_event_to_dict(const TradeEvent& event) { return EventFields::to_dict(event); }
Ref trade_to_dict(const Trade& trade) { return TradeFields::to_dict(trade); }

void TradeEventClass::define(pyext::ClassSpec& desc) {
  desc.methods = kEventMethods;
  desc.getset = kEventProperties.data();
}

void TradeClass::define(pyext::ClassSpec& desc) {
  desc.methods = kTradeMethods;
  desc.getset = kTradeProperties.data();
}

void TradeDirectionClass::define(pyext::ClassSpec& desc) {
  desc.slots = {
      {Py_tp_repr, reinterpret_cast<void*>(direction_repr)},
      {Py_tp_str, reinterpret_cast<void*>(direction_repr)},
      {Py_tp_richcompare, reinterpret_cast<void*>(direction_compare)},
      {Py_nb_int, reinterpret_cast<void*>(direction_int)},
  };
  // The members are instances of the type itself, so they can only be made once the type exists,
  // which is why they are set in the ready hook.
  desc.ready = add_members;
}

}  // namespace mivra
