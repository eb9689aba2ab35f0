// Python classes Ctx (a handle on a cursor state, bound to its creating
// thread) and CtxSkip, and the way native code takes hold of a cursor.
#pragma once

#include "core/ctx.h"
#include "pyext/class.h"

namespace mivra {

// The value of a Python Ctx object: a handle on the cursor state and a
// handle on the same bar list as the cursor's reader.
struct PyCtxValue {
  CtxHandle ctx;
  ArcOhlcv ohlcv;
};

struct CtxClass : pyext::ClassTag {
  using Value = PyCtxValue;
  static constexpr const char* name = "Ctx";
  static constexpr const char* unsendable = "mivra_core::ctx_py::PyCtx";
  static void define(pyext::ClassSpec& desc);
};

struct CtxSkipClass : pyext::ClassTag {
  using Value = CtxSkip;
  static constexpr const char* name = "CtxSkip";
  static void define(pyext::ClassSpec& desc);
};

using PyCtx = pyext::Class<CtxClass>;
using PyCtxSkip = pyext::Class<CtxSkipClass>;

// A new handle on the cursor state of a Python Ctx object (one more holder;
// the object's bar-list handle is not taken). Raises TypeError "'<type>'
// object cannot be converted to 'Ctx'" for any other object (wrap the call
// in pyext::named("ctx", ...) or BoundArgs::convert to name the parameter),
// and the thread-binding panic when called from another thread than the
// object's creator.
CtxHandle ctx_handle_from_py(PyObject* obj);

}  // namespace mivra
