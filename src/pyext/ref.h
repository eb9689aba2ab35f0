// Owned references and the error protocol of the interpreter, in C++ terms.
//
// Every other file reaches the C API through this layer: a `Ref` owns one
// reference, a failing C API call becomes a thrown `PyError` (the Python
// exception stays set), and `guard` turns whatever a C++ body throws back into
// a Python exception at the boundary, after all RAII guards have run.
#pragma once

#include <Python.h>

#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "base/error.h"

namespace pyext {

// A Python exception is set in the interpreter; unwinding carries it outward.
struct PyError {};

// The native errors (base/error.h): `guard` raises a Panic as the panic
// exception and each typed error as its Python class; a size the machine
// cannot hold (std::bad_alloc, std::length_error) is a MemoryError.
using base::Panic;
using base::panic;

[[noreturn]] void raise(PyObject* exc_type, const char* message);
[[noreturn]] void raise(PyObject* exc_type, const std::string& message);
// Throws PyError for the exception that is already set (SystemError if none).
[[noreturn]] void rethrow_current();

// Runs the handlers of the signals that arrived since the last look and
// throws PyError when one raised (KeyboardInterrupt for Ctrl-C). Long native
// loops call it between windows of work, holding no lock.
void check_signals();

// Sets the Python error for the C++ exception being handled. Call from catch.
void translate_exception() noexcept;

// Runs `body` and converts any C++ exception into a Python error. The result
// is nullptr (or -1 for int bodies) when it failed. Always inline: each use
// is its own instance, and a call of its own would cost every method call.
template <class F>
[[gnu::always_inline]] inline auto guard(F&& body) noexcept -> decltype(body()) {
  try {
    return body();
  } catch (...) {
    translate_exception();
    if constexpr (std::is_pointer_v<decltype(body())>) {
      return nullptr;
    } else {
      return -1;
    }
  }
}

class Ref {
 public:
  Ref() noexcept = default;
  Ref(const Ref& other) noexcept : p_(other.p_) { Py_XINCREF(p_); }
  Ref(Ref&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  Ref& operator=(Ref other) noexcept {
    std::swap(p_, other.p_);
    return *this;
  }
  ~Ref() { Py_XDECREF(p_); }

  // Takes over a new reference; a null pointer means the call that made it
  // failed, so the pending Python error is thrown.
  static Ref steal(PyObject* p) {
    if (p == nullptr) rethrow_current();
    return Ref(p);
  }
  static Ref borrow(PyObject* p) noexcept {
    Py_XINCREF(p);
    return Ref(p);
  }
  static Ref none() noexcept { return borrow(Py_None); }

  PyObject* get() const noexcept { return p_; }
  PyObject* release() noexcept { return std::exchange(p_, nullptr); }
  explicit operator bool() const noexcept { return p_ != nullptr; }

 private:
  explicit Ref(PyObject* p) noexcept : p_(p) {}
  PyObject* p_ = nullptr;
};

// Checks the result of a C API call that returns -1 on failure.
inline int check(int rc) {
  if (rc == -1) rethrow_current();
  return rc;
}

// Attribute access and small helpers that throw on failure.
Ref getattr(PyObject* obj, const char* name);
// Returns an empty Ref when the object has no such attribute (AttributeError),
// rethrows every other error.
Ref getattr_opt(PyObject* obj, const char* name);
Ref call(PyObject* callable, PyObject* args_tuple, PyObject* kwargs = nullptr);
Ref import(const char* module);
std::string type_qualname(PyObject* obj);
// The module ("" when it has none) and the name of an object's type, to
// recognise types of packages that are never imported here.
struct TypeName {
  std::string module;
  std::string name;
  // The package itself or one of its submodules.
  bool in_package(std::string_view package) const {
    return module.size() >= package.size() && module.compare(0, package.size(), package) == 0 &&
           (module.size() == package.size() || module[package.size()] == '.');
  }
};
TypeName type_name(PyObject* obj);
std::string str_of(PyObject* obj);

}  // namespace pyext
