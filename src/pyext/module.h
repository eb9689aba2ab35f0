// Module creation: one module object per process, served to the first
// interpreter only, with names added in a fixed order and listed in __all__.
#pragma once

#include <Python.h>

#include <atomic>
#include <cstdint>
#include <span>

#include "pyext/class.h"

namespace pyext {

// One entry of a module's registration table: a class or a function.
struct ModuleEntry {
  const char* name;
  PyTypeObject* (*type)();   // for a class
  PyMethodDef* function;     // for a function (static storage)
};

template <class Tag>
constexpr ModuleEntry class_entry() {
  return {Tag::name, &Class<Tag>::type, nullptr};
}
constexpr ModuleEntry function_entry(PyMethodDef* def) { return {def->ml_name, nullptr, def}; }

// The process-wide cells of one module entry point.
struct ModuleCell {
  std::atomic<int64_t> interpreter{-1};
  PyObject* module = nullptr;
};

// The body of a PyInit_ function: returns a new reference to the module or
// nullptr with the error set. `PanicException` is added outside __all__.
PyObject* init_module(PyModuleDef* def, ModuleCell& cell, std::span<const ModuleEntry> entries) noexcept;

// Appends `name` to the module's __all__ and sets the attribute.
void add_to_module(PyObject* module, const char* name, PyObject* value);

}  // namespace pyext
