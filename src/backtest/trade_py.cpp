#include "backtest/trade_py.h"

#include <cstdint>
#include <optional>
#include <string>

#include "backtest/fields_py.h"

namespace mivra {
namespace {

using pyext::Ref;
using pyext::to_py;

// ---- TradeEvent ----

constexpr fields::Field<TradeEvent> kEventFields[] = {
    {"id", fields::member<&TradeEvent::id>},
    {"order_bar_index", fields::member<&TradeEvent::order_bar_index>},
    {"fill_bar_index", fields::member<&TradeEvent::fill_bar_index>},
    {"price", fields::member<&TradeEvent::price>},
    {"comment", fields::member<&TradeEvent::comment>},
};

PyObject* event_to_dict(PyObject* self, PyObject*) {
  return pyext::guard([&] { return trade_event_to_dict(*pyext::Borrow<TradeEventClass>(self)).release(); });
}

PyMethodDef kEventMethods[] = {
    pyext::method("to_dict", event_to_dict, "to_dict($self)\n--\n\n"),
    pyext::kMethodEnd,
};

PyGetSetDef kEventProperties[] = {
    fields::property<TradeEventClass, kEventFields, 0>(), fields::property<TradeEventClass, kEventFields, 1>(),
    fields::property<TradeEventClass, kEventFields, 2>(), fields::property<TradeEventClass, kEventFields, 3>(),
    fields::property<TradeEventClass, kEventFields, 4>(), pyext::kPropertyEnd,
};

// ---- Trade ----

template <std::optional<TradeEvent> Trade::* M>
Ref event_dict(const Trade& trade) {
  const auto& event = trade.*M;
  return event ? trade_event_to_dict(*event) : Ref::none();
}

constexpr fields::Field<Trade> kTradeFields[] = {
    {"size", fields::member<&Trade::size>,
     "the direction and the number of contracts traded in the closed trade. If the value is > 0, the market "
     "position was long. If the value is < 0, the market position was short."},
    {"pnl", fields::member<&Trade::pnl>},
    {"entry", fields::member<&Trade::entry>, nullptr, event_dict<&Trade::entry>},
    {"exit", fields::member<&Trade::exit>, nullptr, event_dict<&Trade::exit>},
};

template <auto Read>
PyObject* get_trade(PyObject* self, void*) {
  return pyext::guard([&] { return to_py(Read(*pyext::Borrow<TradeClass>(self))).release(); });
}

PyObject* trade_to_dict_py(PyObject* self, PyObject*) {
  return pyext::guard([&] { return trade_to_dict(*pyext::Borrow<TradeClass>(self)).release(); });
}

PyMethodDef kTradeMethods[] = {
    pyext::method("to_dict", trade_to_dict_py, "to_dict($self)\n--\n\n"),
    pyext::kMethodEnd,
};

PyGetSetDef kTradeProperties[] = {
    fields::property<TradeClass, kTradeFields, 0>(),
    fields::property<TradeClass, kTradeFields, 2>(),
    fields::property<TradeClass, kTradeFields, 3>(),
    fields::property<TradeClass, kTradeFields, 1>(),
    pyext::property("direction", get_trade<[](const Trade& t) { return t.direction(); }>),
    pyext::property("is_active", get_trade<[](const Trade& t) { return t.is_active(); }>),
    pyext::property("is_closed", get_trade<[](const Trade& t) { return t.is_closed(); }>),
    pyext::kPropertyEnd,
};

// ---- TradeDirection ----

PyObject* direction_repr(PyObject* self) {
  return pyext::guard([&] {
    const std::string text(trade_direction_text(*pyext::Borrow<TradeDirectionClass>(self)));
    return pyext::to_py(text).release();
  });
}

int64_t direction_value(PyObject* self) {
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
    if (op != Py_EQ && op != Py_NE) return Ref::borrow(Py_NotImplemented).release();
    bool equal = false;
    if (PyTradeDirection::check(other)) {
      equal = direction_value(self) == direction_value(other);
    } else if (PyLong_Check(other)) {
      int overflow = 0;
      const long long v = PyLong_AsLongLongAndOverflow(other, &overflow);
      if (v == -1 && PyErr_Occurred()) pyext::rethrow_current();
      equal = overflow == 0 && v == direction_value(self);
    } else {
      return Ref::borrow(Py_NotImplemented).release();
    }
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

Ref trade_event_to_dict(const TradeEvent& event) { return fields::to_dict(event, kEventFields); }
Ref trade_to_dict(const Trade& trade) { return fields::to_dict(trade, kTradeFields); }

void TradeEventClass::define(pyext::ClassSpec& spec) {
  spec.methods = kEventMethods;
  spec.getset = kEventProperties;
}

void TradeClass::define(pyext::ClassSpec& spec) {
  spec.methods = kTradeMethods;
  spec.getset = kTradeProperties;
}

void TradeDirectionClass::define(pyext::ClassSpec& spec) {
  spec.slots = {
      {Py_tp_repr, reinterpret_cast<void*>(direction_repr)},
      {Py_tp_str, reinterpret_cast<void*>(direction_repr)},
      {Py_tp_richcompare, reinterpret_cast<void*>(direction_compare)},
      {Py_nb_int, reinterpret_cast<void*>(direction_int)},
  };
  spec.ready = add_members;
}

}  // namespace mivra
