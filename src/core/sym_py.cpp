/*
 * Exposes Sym and SymKind to Python. Sym gets its properties and dict keys from a FieldTable over
 * kSymFields, plus a computed qty_scale property, dict methods and four preset constructors.
 * SymKind gets one static constructor per kSymKinds row, then Other and from_str, and a periods
 * property. The FieldConv specialization shows a kind field as a SymKind object when it is read as
 * a property, but as plain text in the dict forms. Both classes use one function for repr and str.
 */
#include "core/sym_py.h"

#include <array>
#include <optional>
#include <string>
#include <utility>

#include "pyext/decl.h"
#include "pyext/fields.h"

// The kind is an object as a property and its text form in the dict forms.
template <>
struct pyext::FieldConv<mivra::SymKind> {
  static Ref get(const mivra::SymKind& v) { return mivra::PySymKind::make(v); }
  static mivra::SymKind set(PyObject* obj) { return mivra::PySymKind::copy_of(obj); }
  static Ref to_dict(const mivra::SymKind& v) { return to_py(mivra::symkind_to_str(v)); }
  // An unrecognized text becomes an Other kind instead of an error.
  static mivra::SymKind from_dict(PyObject* obj) { return mivra::symkind_from_str(str_from_py(obj)); }
};

namespace mivra {
namespace {

using pyext::Ref;
using Fields = pyext::FieldTable<SymClass, kSymFields>;

PyObject* get_qty_scale(PyObject* self, void*) {
  return pyext::guard([&] {
    // qty_scale panics for a min_qty that is zero, negative, NaN or infinite, so reading this
    // property can fail for such instruments.
    const double v = pyext::Borrow<SymClass>(self)->qty_scale();
    return pyext::to_py(v).release();
  });
}

// ---- Sym methods ----

Ref sym_new(PyTypeObject*, const pyext::BoundArgs&) { return PySym::make(); }

// The single argument is named "dict" in the method table.
Ref sym_from_dict_py(PyObject*, const pyext::BoundArgs& a) { return PySym::make(sym_from_dict(a.raw(0))); }

Ref sym_to_dict_py(PyObject* self) {
  Sym copy = *pyext::Borrow<SymClass>(self);
  return sym_to_dict(copy);
}

// The preset's function pointer is a template argument, so each preset gets its own no-argument
// static method.
template <Sym (*Preset)()>
Ref preset(PyObject*) {
  return PySym::make(Preset());
}

PyObject* sym_str(PyObject* self) {
  return pyext::guard([&] {
    const std::string text = pyext::Borrow<SymClass>(self)->text();
    return pyext::to_py(text).release();
  });
}

using SymMethods = pyext::Methods<"Sym">;

PyMethodDef kSymMethods[] = {
    SymMethods::static_method<"from_dict", sym_from_dict_py, "dict">(),
    SymMethods::method<"to_dict", sym_to_dict_py>(),
    SymMethods::static_method<"BTC_USD", preset<&Sym::btc_usd>>(),
    SymMethods::static_method<"ETH_USD", preset<&Sym::eth_usd>>(),
    SymMethods::static_method<"SOL_USD", preset<&Sym::sol_usd>>(),
    SymMethods::static_method<"DOGE_USD", preset<&Sym::doge_usd>>(),
    pyext::kMethodEnd,
};

// The field properties come from kSymFields, and the computed, read-only qty_scale is added after
// them.
auto kSymProperties = Fields::properties(pyext::property("qty_scale", get_qty_scale));

// ---- SymKind ----

template <SymKindTag K>
Ref make_kind(PyObject*) {
  return PySymKind::make(SymKind::of(K));
}

Ref kind_other(PyObject*, const pyext::BoundArgs& a) {
  return PySymKind::make(SymKind::make_other(a.get<std::string>(0)));
}

Ref kind_from_str(PyObject*, const pyext::BoundArgs& a) {
  return PySymKind::make(symkind_from_str(a.get<std::string>(0)));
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

using KindMethods = pyext::Methods<"SymKind">;

// The Python name of the I-th kind is its debug form, such as "Crypto".
template <size_t I>
constexpr auto kKindName = PYEXT_NAME(kSymKinds[I].debug);

// One static constructor per kind of the kind list, then Other and from_str.
template <size_t... I>
constexpr auto kind_methods(std::index_sequence<I...>) {
  // The resulting order is Stock through Unknown, then Other and from_str, then the end marker.
  return std::array{
      KindMethods::static_method<kKindName<I>, make_kind<static_cast<SymKindTag>(I)>>()...,
      KindMethods::static_method<"Other", kind_other, "kind">(),
      KindMethods::static_method<"from_str", kind_from_str, "kind">(),
      pyext::kMethodEnd,
  };
}

// The sequence covers only the six table rows, so Other gets no generated constructor and is added
// by hand.
auto kKindMethods = kind_methods(std::make_index_sequence<std::size(kSymKinds)>{});

PyGetSetDef kKindProperties[] = {
    pyext::property("periods", kind_periods),
    pyext::kPropertyEnd,
};

}  // namespace

Ref sym_to_dict(const Sym& sym) { return Fields::to_dict(sym); }

Sym sym_from_dict(PyObject* mapping) { return Fields::from_mapping(mapping); }

// Since repr and str share sym_str, both give the "Sym(ticker_id=..., id=..., kind=...)" form;
// sym_new makes a default Sym.
void SymClass::define(pyext::ClassSpec& desc) {
  SymMethods::constructor<sym_new>(desc);
  desc.methods = kSymMethods;
  desc.getset = kSymProperties.data();
  desc.slots = {{Py_tp_repr, reinterpret_cast<void*>(sym_str)}, {Py_tp_str, reinterpret_cast<void*>(sym_str)}};
}

// No constructor is registered here, so kinds are made through the static methods.
void SymKindClass::define(pyext::ClassSpec& desc) {
  desc.methods = kKindMethods.data();
  desc.getset = kKindProperties;
  desc.slots = {{Py_tp_repr, reinterpret_cast<void*>(kind_str)}, {Py_tp_str, reinterpret_cast<void*>(kind_str)}};
}

}  // namespace mivra
