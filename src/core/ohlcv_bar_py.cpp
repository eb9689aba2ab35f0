#include "core/ohlcv_bar_py.h"

#include "pyext/decl.h"
#include "pyext/fields.h"

namespace mivra {
namespace {

using pyext::Ref;
using Fields = pyext::FieldTable<OhlcvBarClass, kBarFields>;

Ref merge(PyObject* self, const pyext::BoundArgs& a) {
  // The receiver is held exclusively while `other` is read, so merging a
  // bar with itself is refused by the borrow check.
  pyext::BorrowMut<OhlcvBarClass> me(self);
  const OhlcvBar other = pyext::value_of<OhlcvBarClass>(a, 0);
  return PyOhlcvBar::make(OhlcvBar::merge(*me, other));
}

Ref to_dict(PyObject* self) {
  const OhlcvBar bar = *pyext::Borrow<OhlcvBarClass>(self);
  return Fields::to_dict(bar);
}

bool is_mapping(PyObject* obj) {
  if (PyDict_Check(obj)) return true;
  static PyObject* mapping_abc = nullptr;  // kept for the process
  if (mapping_abc == nullptr) {
    Ref abc = pyext::import("collections.abc");
    mapping_abc = pyext::getattr(abc.get(), "Mapping").release();
  }
  return pyext::check(PyObject_IsInstance(obj, mapping_abc)) == 1;
}

// Reads the seven fields in declared order, from keys of a mapping (so that
// the result of to_dict reads back) or from attributes of any other object
// (a bar, a named tuple, a data-frame row). The first failure is reported as
// raised, without a field name.
Ref from_dict(PyObject*, const pyext::BoundArgs& a) {
  PyObject* obj = a.raw(0);
  if (is_mapping(obj)) return PyOhlcvBar::make(Fields::from_mapping(obj));
  return PyOhlcvBar::make(Fields::read([&](const char* name) { return pyext::getattr(obj, name); }));
}

PyObject* repr(PyObject* self) {
  return pyext::guard([&] { return pyext::to_py(pyext::Borrow<OhlcvBarClass>(self)->debug()).release(); });
}

using M = pyext::Methods<"OhlcvBar">;

PyMethodDef kMethods[] = {
    M::method<"merge", merge, "other">(),
    M::method<"to_dict", to_dict>(),
    M::static_method<"from_dict", from_dict, "obj">(),
    pyext::kMethodEnd,
};

auto kProperties = Fields::properties();

}  // namespace

void OhlcvBarClass::define(pyext::ClassSpec& desc) {
  // Every keyword may be left out or None: the field keeps its default (no
  // time, NaN). A setter, unlike the constructor, never turns None into NaN:
  // None fails the float conversion like any other non-number.
  Fields::keyword_constructor(desc);
  desc.methods = kMethods;
  desc.getset = kProperties.data();
  desc.slots = {{Py_tp_repr, reinterpret_cast<void*>(repr)}, {Py_tp_str, reinterpret_cast<void*>(repr)}};
}

}  // namespace mivra
