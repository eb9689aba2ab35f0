// Python classes Sym and SymKind, and the dict form of a Sym.
#pragma once

#include "core/sym.h"
#include "pyext/class.h"

namespace mivra {

struct SymClass : pyext::ClassTag {
  using Value = Sym;
  static constexpr const char* name = "Sym";
  static void define(pyext::ClassSpec& desc);
};

struct SymKindClass : pyext::ClassTag {
  using Value = SymKind;
  static constexpr const char* name = "SymKind";
  static void define(pyext::ClassSpec& desc);
};

using PySym = pyext::Class<SymClass>;
using PySymKind = pyext::Class<SymKindClass>;

// A new dict with the thirteen fields in declared order ("kind" as its text).
pyext::Ref sym_to_dict(const Sym& sym);

// Reads the thirteen keys in declared order by item access, so any mapping
// with text keys serves. The first missing key raises the item access's
// error (KeyError for a dict), the first value of a wrong type the
// conversion's TypeError. Other keys are ignored.
Sym sym_from_dict(PyObject* mapping);

}  // namespace mivra
