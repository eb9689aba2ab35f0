#include "pyext/panic.h"

#include <cstdio>

namespace pyext {

PyObject* panic_type() noexcept {
  // Created under the interpreter lock on first use and kept for the process.
  static PyObject* type = PyErr_NewExceptionWithDoc(
      "mivra_core.PanicException",
      "Raised when a precondition of the native code is broken.", PyExc_BaseException, nullptr);
  return type;
}

void raise_panic(const std::string& message) noexcept {
  std::fprintf(stderr, "panic: %s\n", message.c_str());
  std::fflush(stderr);
  PyObject* type = panic_type();
  if (type == nullptr) return;  // the creation error is already set
  PyErr_SetString(type, message.c_str());
}

}  // namespace pyext
