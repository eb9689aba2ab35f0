// The panic exception: one class derived from BaseException, shared by both
// modules, raised when a precondition of the native code is broken.
#pragma once

#include <Python.h>

#include <string>

namespace pyext {

// The exception class, created once per process (nullptr only if creation failed).
PyObject* panic_type() noexcept;

// Writes the message to standard error and sets the panic exception.
void raise_panic(const std::string& message) noexcept;

}  // namespace pyext
