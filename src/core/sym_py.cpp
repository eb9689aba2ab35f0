#include "core/sym_py.h"

#include <optional>
#include <string>

#include "pyext/args.h"

namespace mivra {
namespace {

using pyext::Ref;
using OptText = std::optional<std::string>;

// ---- conversions shared by the property setters and from_dict ----

OptText opt_text_from_py(PyObject* obj) {
  if (obj == Py_None) return std::nullopt;
  return pyext::str_from_py(obj);
}

// ---- the field table: one entry per field, in declared order ----

enum class FieldType { Text, Kind, Float };

struct Field {
  const char* name;
  FieldType type;
  OptText Sym::* text = nullptr;
  double Sym::* number = nullptr;
};

constexpr Field text_field(const char* name, OptText Sym::* m) { return {name, FieldType::Text, m, nullptr}; }
constexpr Field float_field(const char* name, double Sym::* m) { return {name, FieldType::Float, nullptr, m}; }

constexpr Field kFields[] = {
    text_field("id", &Sym::id),
    text_field("ticker_id", &Sym::ticker_id),
    {"kind", FieldType::Kind},
    float_field("min_tick", &Sym::min_tick),
    float_field("min_qty", &Sym::min_qty),
    text_field("prefix", &Sym::prefix),
    text_field("currency", &Sym::currency),
    text_field("base_currency", &Sym::base_currency),
    text_field("ticker", &Sym::ticker),
    text_field("country", &Sym::country),
    float_field("price_scale", &Sym::price_scale),
    float_field("point_value", &Sym::point_value),
    text_field("metadata", &Sym::metadata),
};

// ---- Sym properties ----

template <size_t I>
PyObject* get_field(PyObject* self, void*) {
  return pyext::guard([&] {
    constexpr Field f = kFields[I];
    if constexpr (f.type == FieldType::Text) {
      OptText v = (*pyext::Borrow<SymClass>(self)).*(f.text);
      return pyext::to_py(v).release();
    } else if constexpr (f.type == FieldType::Float) {
      const double v = (*pyext::Borrow<SymClass>(self)).*(f.number);
      return pyext::to_py(v).release();
    } else {
      SymKind v = pyext::Borrow<SymClass>(self)->kind;
      return PySymKind::make(std::move(v)).release();
    }
  });
}

template <size_t I>
int set_field(PyObject* self, PyObject* value, void* closure) {
  constexpr Field f = kFields[I];
  if constexpr (f.type == FieldType::Text) {
    return pyext::set_property(value, closure, opt_text_from_py,
                               [&](OptText v) { (*pyext::BorrowMut<SymClass>(self)).*(f.text) = std::move(v); });
  } else if constexpr (f.type == FieldType::Float) {
    return pyext::set_property(value, closure, pyext::float_from_py,
                               [&](double v) { (*pyext::BorrowMut<SymClass>(self)).*(f.number) = v; });
  } else {
    return pyext::set_property(value, closure, &PySymKind::copy_of,
                               [&](SymKind v) { pyext::BorrowMut<SymClass>(self)->kind = std::move(v); });
  }
}

template <size_t I>
constexpr PyGetSetDef field_property() {
  return pyext::property(kFields[I].name, get_field<I>, set_field<I>);
}

PyObject* get_qty_scale(PyObject* self, void*) {
  return pyext::guard([&] {
    const double v = pyext::Borrow<SymClass>(self)->qty_scale();
    return pyext::to_py(v).release();
  });
}

// ---- Sym methods ----

PyObject* sym_new(PyTypeObject*, PyObject* args, PyObject* kwargs) {
  return pyext::guard([&] {
    static const pyext::Sig sig{"Sym.__new__", 0};
    sig.bind(args, kwargs);
    return PySym::make().release();
  });
}

PyObject* sym_from_dict_py(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return pyext::guard([&] {
    static const pyext::Sig sig{"Sym.from_dict", 1, "dict"};
    auto a = sig.bind(args, nargs, kwnames);
    return PySym::make(sym_from_dict(a.raw(0))).release();
  });
}

PyObject* sym_to_dict_py(PyObject* self, PyObject*) {
  return pyext::guard([&] {
    Sym copy = *pyext::Borrow<SymClass>(self);
    return sym_to_dict(copy).release();
  });
}

template <Sym (*Preset)()>
PyObject* preset(PyObject*, PyObject*) {
  return pyext::guard([] { return PySym::make(Preset()).release(); });
}

PyObject* sym_str(PyObject* self) {
  return pyext::guard([&] {
    const std::string text = pyext::Borrow<SymClass>(self)->text();
    return pyext::to_py(text).release();
  });
}

PyMethodDef kSymMethods[] = {
    pyext::static_method("from_dict", sym_from_dict_py, "from_dict(dict)\n--\n\n"),
    pyext::method("to_dict", sym_to_dict_py, "to_dict($self)\n--\n\n"),
    pyext::static_method("BTC_USD", preset<&Sym::btc_usd>, "BTC_USD()\n--\n\n"),
    pyext::static_method("ETH_USD", preset<&Sym::eth_usd>, "ETH_USD()\n--\n\n"),
    pyext::static_method("SOL_USD", preset<&Sym::sol_usd>, "SOL_USD()\n--\n\n"),
    pyext::static_method("DOGE_USD", preset<&Sym::doge_usd>, "DOGE_USD()\n--\n\n"),
    pyext::kMethodEnd,
};

PyGetSetDef kSymProperties[] = {
    field_property<0>(),  field_property<1>(),  field_property<2>(), field_property<3>(), field_property<4>(),
    field_property<5>(),  field_property<6>(),  field_property<7>(), field_property<8>(), field_property<9>(),
    field_property<10>(), field_property<11>(), field_property<12>(),
    pyext::property("qty_scale", get_qty_scale),
    pyext::kPropertyEnd,
};
static_assert(std::size(kFields) == 13);

// ---- SymKind ----

template <SymKindTag K>
PyObject* make_kind(PyObject*, PyObject*) {
  return pyext::guard([] { return PySymKind::make(SymKind::of(K)).release(); });
}

PyObject* kind_other(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return pyext::guard([&] {
    static const pyext::Sig sig{"SymKind.Other", 1, "kind"};
    auto a = sig.bind(args, nargs, kwnames);
    return PySymKind::make(SymKind::make_other(a.get<std::string>(0))).release();
  });
}

PyObject* kind_from_str(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return pyext::guard([&] {
    static const pyext::Sig sig{"SymKind.from_str", 1, "kind"};
    auto a = sig.bind(args, nargs, kwnames);
    return PySymKind::make(symkind_from_str(a.get<std::string>(0))).release();
  });
}

PyObject* kind_periods(PyObject* self, void*) {
  return pyext::guard([&] { return pyext::to_py(pyext::Borrow<SymKindClass>(self)->periods()).release(); });
}

PyObject* kind_str(PyObject* self) {
  return pyext::guard([&] {
    const std::string text = pyext::Borrow<SymKindClass>(self)->text();
    return pyext::to_py(text).release();
  });
}

PyMethodDef kKindMethods[] = {
    pyext::static_method("Stock", make_kind<SymKindTag::Stock>, "Stock()\n--\n\n"),
    pyext::static_method("Future", make_kind<SymKindTag::Future>, "Future()\n--\n\n"),
    pyext::static_method("Option", make_kind<SymKindTag::Option>, "Option()\n--\n\n"),
    pyext::static_method("Forex", make_kind<SymKindTag::Forex>, "Forex()\n--\n\n"),
    pyext::static_method("Crypto", make_kind<SymKindTag::Crypto>, "Crypto()\n--\n\n"),
    pyext::static_method("Unknown", make_kind<SymKindTag::Unknown>, "Unknown()\n--\n\n"),
    pyext::static_method("Other", kind_other, "Other(kind)\n--\n\n"),
    pyext::static_method("from_str", kind_from_str, "from_str(kind)\n--\n\n"),
    pyext::kMethodEnd,
};

PyGetSetDef kKindProperties[] = {
    pyext::property("periods", kind_periods),
    pyext::kPropertyEnd,
};

}  // namespace

Ref sym_to_dict(const Sym& sym) {
  Ref dict = Ref::steal(PyDict_New());
  for (const Field& f : kFields) {
    Ref value;
    switch (f.type) {
      case FieldType::Text:
        value = pyext::to_py(sym.*(f.text));
        break;
      case FieldType::Float:
        value = pyext::to_py(sym.*(f.number));
        break;
      case FieldType::Kind:
        value = pyext::to_py(symkind_to_str(sym.kind));
        break;
    }
    pyext::check(PyDict_SetItemString(dict.get(), f.name, value.get()));
  }
  return dict;
}

Sym sym_from_dict(PyObject* mapping) {
  Sym sym;
  for (const Field& f : kFields) {
    Ref key = pyext::to_py(f.name);
    Ref value = Ref::steal(PyObject_GetItem(mapping, key.get()));
    switch (f.type) {
      case FieldType::Text:
        sym.*(f.text) = opt_text_from_py(value.get());
        break;
      case FieldType::Float:
        sym.*(f.number) = pyext::float_from_py(value.get());
        break;
      case FieldType::Kind:
        sym.kind = symkind_from_str(pyext::str_from_py(value.get()));
        break;
    }
  }
  return sym;
}

void SymClass::define(pyext::ClassSpec& spec) {
  spec.doc = "Sym()\n--\n\n";
  spec.constructor = sym_new;
  spec.methods = kSymMethods;
  spec.getset = kSymProperties;
  spec.slots = {{Py_tp_repr, reinterpret_cast<void*>(sym_str)}, {Py_tp_str, reinterpret_cast<void*>(sym_str)}};
}

void SymKindClass::define(pyext::ClassSpec& spec) {
  spec.methods = kKindMethods;
  spec.getset = kKindProperties;
  spec.slots = {{Py_tp_repr, reinterpret_cast<void*>(kind_str)}, {Py_tp_str, reinterpret_cast<void*>(kind_str)}};
}

}  // namespace mivra
