/*
 * Builds a module from a table of class and function entries and hands the same object to every
 * later import. init_module lets only the first interpreter import, creates the module once and
 * has run_body add each entry through add_to_module, which keeps __all__ in step with the
 * attributes.
 */
#include "pyext/module.h"

#include <string>

#include "pyext/panic.h"

namespace pyext {

void add_to_module(PyObject* module, const char* name, PyObject* value) {
  Ref all = getattr_opt(module, "__all__");
  // A module without __all__ gets a new empty list; an existing value that is not a list is
  // rejected, not replaced.
  if (!all) {
    all = Ref::steal(PyList_New(0));
    check(PyObject_SetAttrString(module, "__all__", all.get()));
  } else if (!PyList_Check(all.get())) {
    raise(PyExc_TypeError, "__all__ must be a list");
  }
  Ref text = to_py(name);
  check(PyList_Append(all.get(), text.get()));
  check(PyObject_SetAttrString(module, name, value));
}

namespace {

void run_body(PyObject* module, std::span<const ModuleEntry> entries) {
  for (const ModuleEntry& e : entries) {
    if (e.type != nullptr) {
      PyTypeObject* tp = e.type();
      add_to_module(module, e.name, reinterpret_cast<PyObject*>(tp));
    } else {
      Ref module_name = Ref::steal(PyModule_GetNameObject(module));
      Ref fn = Ref::steal(PyCFunction_NewEx(e.function, module, module_name.get()));
      Ref name = getattr(fn.get(), "__name__");
      if (!PyUnicode_Check(name.get())) raise(PyExc_TypeError, "function __name__ must be a str");
      add_to_module(module, str_of(name.get()).c_str(), fn.get());
    }
  }
  // PanicException is set directly, so it stays out of __all__.
  PyObject* panic = panic_type();
  if (panic == nullptr) throw PyError{};
  check(PyObject_SetAttrString(module, "PanicException", panic));
}

}  // namespace

PyObject* init_module(PyModuleDef* def, ModuleCell& cell, std::span<const ModuleEntry> entries) noexcept {
  return guard([&]() -> PyObject* {
    PyInterpreterState* state = PyInterpreterState_Get();
    const int64_t id = PyInterpreterState_GetID(state);
    if (id == -1) rethrow_current();
    int64_t expected = -1;
    // The first call stores its interpreter id. On a failed exchange `expected` holds the stored
    // id, so only that interpreter passes: stored 0 with current 0 passes, current 1 raises.
    if (!cell.interpreter.compare_exchange_strong(expected, id) && expected != id) {
      raise(PyExc_ImportError, std::string(def->m_name) +
                                   " does not support sub-interpreters: it can only be imported once per process");
    }
    if (cell.module != nullptr) return Ref::borrow(cell.module).release();
    Ref module = Ref::steal(PyModule_Create(def));
    run_body(module.get(), entries);
    // The cell keeps its own reference for the process; the caller gets a second one.
    if (cell.module == nullptr) cell.module = Ref(module).release();
    return Ref::borrow(cell.module).release();
  });
}

}  // namespace pyext
