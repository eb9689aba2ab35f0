// A record's fields listed once: the table gives the read-only properties and
// the dict form (keys in table order) of the trade and signal faces.
#pragma once

#include <Python.h>

#include <cstddef>

#include "pyext/class.h"
#include "pyext/convert.h"

namespace mivra::fields {

template <class Rec>
struct Field {
  const char* name;
  pyext::Ref (*read)(const Rec& rec);  // a new Python value for the field
  const char* doc = nullptr;           // the property's doc text, if any
  // The dict form's value when it differs from the property's (a nested
  // record is an object as a property and a dict in the dict form).
  pyext::Ref (*dict_value)(const Rec& rec) = nullptr;
};

template <class>
struct MemberOf;
template <class C, class T>
struct MemberOf<T C::*> {
  using Class = C;
};

// The reader of a plain data member, converted by its C++ type.
template <auto M>
pyext::Ref member(const typename MemberOf<decltype(M)>::Class& rec) {
  using pyext::to_py;  // and, by argument lookup, the to_py of a nested record
  return to_py(rec.*M);
}

template <class Tag, const auto& Fields, size_t I>
PyObject* get_field(PyObject* self, void*) {
  return pyext::guard([&] { return Fields[I].read(*pyext::Borrow<Tag>(self)).release(); });
}

// The property of field I; `set` for a writable one.
template <class Tag, const auto& Fields, size_t I>
constexpr PyGetSetDef property(pyext::Setter set = nullptr) {
  return {Fields[I].name, &get_field<Tag, Fields, I>, set, Fields[I].doc, const_cast<char*>(Fields[I].name)};
}

template <class Rec, size_t N>
pyext::Ref to_dict(const Rec& rec, const Field<Rec> (&fields)[N]) {
  pyext::Ref dict = pyext::Ref::steal(PyDict_New());
  for (const Field<Rec>& f : fields) {
    const pyext::Ref value = (f.dict_value != nullptr ? f.dict_value : f.read)(rec);
    pyext::check(PyDict_SetItemString(dict.get(), f.name, value.get()));
  }
  return dict;
}

}  // namespace mivra::fields
