/*
 * Throwing PyError is how native code reports a Python error. raise and rethrow_current first make
 * sure the interpreter's error indicator is set, then throw. translate_exception runs at the
 * boundary and turns whatever was thrown into a set Python error. The attribute, call and import
 * helpers wrap the new reference each C call returns. type_name and type_qualname read names from
 * the object's type.
 */
#include "pyext/panic.h"
#include "pyext/ref.h"

#include <cstdio>
#include <new>
#include <stdexcept>

namespace pyext {

void raise(PyObject* exc_type, const char* message) {
  PyErr_SetString(exc_type, message);
  throw PyError{};
}

void raise(PyObject* exc_type, const std::string& message) { raise(exc_type, message.c_str()); }

void rethrow_current() {
  // PyError promises a set indicator, so a SystemError stands in when the failed call set none.
  if (!PyErr_Occurred()) {
    PyErr_SetString(PyExc_SystemError, "attempted to fetch exception but none was set");
  }
  throw PyError{};
}

void check_signals() {
  if (PyErr_CheckSignals() != 0) throw PyError{};
}

void translate_exception() noexcept {
  try {
    // Must be called inside a catch handler: `throw;` rethrows the exception being handled, and
    // with none active the noexcept function ends in std::terminate.
    throw;
  } catch (const PyError&) {
    if (!PyErr_Occurred()) {
      PyErr_SetString(PyExc_SystemError, "attempted to fetch exception but none was set");
    }
  } catch (const base::Panic& p) {
    raise_panic(p.message());
  } catch (const base::ValueError& e) {
    PyErr_SetString(PyExc_ValueError, e.what());
  } catch (const base::RangeError& e) {
    PyErr_SetString(PyExc_OverflowError, e.what());
  } catch (const base::IndexError& e) {
    PyErr_SetString(PyExc_IndexError, e.what());
  } catch (const std::bad_alloc&) {
    PyErr_NoMemory();
  } catch (const std::length_error&) {
    // A size past what a container can hold (a reserve for 2**62 items) is
    // the same failure as an allocation that cannot be met.
    PyErr_NoMemory();
  } catch (const std::exception& e) {
    raise_panic(e.what());
  } catch (...) {
    raise_panic("unknown native failure");
  }
}

Ref getattr(PyObject* obj, const char* name) { return Ref::steal(PyObject_GetAttrString(obj, name)); }

Ref getattr_opt(PyObject* obj, const char* name) {
  PyObject* r = PyObject_GetAttrString(obj, name);
  if (r == nullptr) {
    // Only a missing attribute gives an empty Ref; any other error, such as one raised inside a
    // property, is thrown.
    if (PyErr_ExceptionMatches(PyExc_AttributeError)) {
      PyErr_Clear();
      return Ref();
    }
    rethrow_current();
  }
  return Ref::steal(r);
}

Ref call(PyObject* callable, PyObject* args_tuple, PyObject* kwargs) {
  return Ref::steal(PyObject_Call(callable, args_tuple, kwargs));
}

Ref import(const char* module) { return Ref::steal(PyImport_ImportModule(module)); }

std::string str_of(PyObject* obj) {
  Ref s = Ref::steal(PyObject_Str(obj));
  Py_ssize_t n = 0;
  const char* p = PyUnicode_AsUTF8AndSize(s.get(), &n);
  if (p == nullptr) rethrow_current();
  return std::string(p, static_cast<size_t>(n));
}

TypeName type_name(PyObject* obj) {
  PyObject* tp = reinterpret_cast<PyObject*>(Py_TYPE(obj));
  Ref module = getattr_opt(tp, "__module__");
  Ref name = getattr(tp, "__name__");
  // A __module__ that is absent or not a str gives empty module text.
  return {module && PyUnicode_Check(module.get()) ? str_of(module.get()) : std::string(), str_of(name.get())};
}

std::string type_qualname(PyObject* obj) {
  Ref tp = Ref::borrow(reinterpret_cast<PyObject*>(Py_TYPE(obj)));
  Ref name = getattr(tp.get(), "__qualname__");
  return str_of(name.get());
}

}  // namespace pyext
