/*
 * Builds the heap types for native classes, hands out thread identities for thread-bound objects,
 * and raises the class-level errors. Thread identities come from one process-wide counter and are
 * cached in a thread-local, so no two threads ever share one. The type builder turns a ClassSpec
 * into a zero-terminated slot list and wraps any failure in a RuntimeError that names the class.
 */
#include "pyext/class.h"

#include <atomic>
#include <deque>

#include "pyext/panic.h"

namespace pyext {

namespace {
std::atomic<uint64_t> g_last_thread{0};
}  // namespace

namespace detail {
constinit thread_local uint64_t t_thread = 0;

uint64_t new_thread_id() noexcept {
  // Adding one makes the first identity 1, because 0 in t_thread means "not yet assigned". Relaxed
  // order suffices because only uniqueness matters.
  t_thread = g_last_thread.fetch_add(1, std::memory_order_relaxed) + 1;
  return t_thread;
}
}  // namespace detail

}  // namespace pyext

namespace pyext::detail {

PyTypeObject* build_type(const char* name, Py_ssize_t basicsize, ClassSpec& desc, destructor dealloc) {
  // The type keeps pointers to its name: hold the full names for the process.
  static std::deque<std::string> full_names;
  // A deque never moves its existing strings on push_back, so names already handed to earlier
  // types stay valid.
  full_names.push_back(std::string("builtins.") + name);

  std::vector<PyType_Slot> slots;
  if (desc.doc != nullptr) slots.push_back({Py_tp_doc, const_cast<char*>(desc.doc)});
  slots.push_back({Py_tp_new, reinterpret_cast<void*>(desc.constructor != nullptr ? desc.constructor
                                                                                  : &no_constructor)});
  slots.push_back({Py_tp_dealloc, reinterpret_cast<void*>(dealloc)});
  if (desc.methods != nullptr) slots.push_back({Py_tp_methods, desc.methods});
  if (desc.getset != nullptr) slots.push_back({Py_tp_getset, desc.getset});
  for (const PyType_Slot& s : desc.slots) slots.push_back(s);
  // PyType_FromSpec reads slots up to this zeroed entry.
  slots.push_back({0, nullptr});

  // Only the default flags are set, so the type takes no subclasses.
  PyType_Spec type_spec{full_names.back().c_str(), static_cast<int>(basicsize), 0, Py_TPFLAGS_DEFAULT,
                        slots.data()};
  PyObject* type = PyType_FromSpec(&type_spec);
  if (type == nullptr) {
    // Report the class that failed, with the underlying error as the cause.
    PyObject *t = nullptr, *v = nullptr, *tb = nullptr;
    PyErr_Fetch(&t, &v, &tb);
    PyErr_NormalizeException(&t, &v, &tb);
    Py_XDECREF(t);
    Py_XDECREF(tb);
    // The original error's type and traceback are dropped and its value becomes the cause. If the
    // RuntimeError cannot be built, the error from that attempt stays set and the value is
    // released.
    PyObject* err = PyObject_CallFunction(
        PyExc_RuntimeError, "s", (std::string("An error occurred while initializing class ") + name).c_str());
    if (err != nullptr) {
      if (v != nullptr) PyException_SetCause(err, v);
      PyErr_SetObject(PyExc_RuntimeError, err);
      Py_DECREF(err);
    } else {
      Py_XDECREF(v);
    }
    throw PyError{};
  }
  return reinterpret_cast<PyTypeObject*>(type);
}

PyObject* no_constructor(PyTypeObject* type, PyObject*, PyObject*) {
  // guard turns the raised TypeError into the nullptr return that tp_new must give.
  return guard([&]() -> PyObject* {
    Ref name = getattr(reinterpret_cast<PyObject*>(type), "__name__");
    raise(PyExc_TypeError, "No constructor defined for " + str_of(name.get()));
  });
}

void wrong_thread(const char* qualified_name) {
  panic(std::string(qualified_name) + " is unsendable, but sent to another thread");
}

void report_foreign_drop(const char* qualified_name) noexcept {
  PyObject *t = nullptr, *v = nullptr, *tb = nullptr;
  // The pending exception is saved and restored around the report. The RuntimeError goes only to
  // the unraisable hook, so a deallocation never alters the caller's error state.
  PyErr_Fetch(&t, &v, &tb);
  PyErr_SetString(PyExc_RuntimeError,
                  (std::string(qualified_name) + " is unsendable, but is being dropped on another thread").c_str());
  PyErr_WriteUnraisable(nullptr);
  PyErr_Restore(t, v, tb);
}

void wrong_class(PyObject* obj, const char* class_name) {
  raise(PyExc_TypeError, "'" + type_qualname(obj) + "' object cannot be converted to '" + class_name + "'");
}

}  // namespace pyext::detail
