// Binding of call arguments by position and keyword, with the interpreter's
// standard messages. Works on the fast calling convention (a vector and a
// tuple of keyword names) and on the classic one used by `__new__`.
#pragma once

#include <Python.h>

#include <array>
#include <cstddef>
#include <optional>

#include "pyext/convert.h"

namespace pyext {

class BoundArgs;

// What a function accepts: its display name ("Timeframe.from_str",
// "OhlcvBar.__new__"), its parameter names in order, and how many of the
// leading parameters are required.
struct Signature {
  const char* name;
  const char* const* params;
  int count;
  int required;

  void bind(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames, PyObject** out) const;
  void bind_classic(PyObject* args, PyObject* kwargs, PyObject** out) const;
};

constexpr int kMaxParams = 8;

// The arguments of one call, borrowed from the caller (nullptr: not given).
class BoundArgs {
 public:
  BoundArgs(const Signature& sig, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) : sig_(sig) {
    sig.bind(args, nargs, kwnames, slots_.data());
  }
  BoundArgs(const Signature& sig, PyObject* args, PyObject* kwargs) : sig_(sig) {
    sig.bind_classic(args, kwargs, slots_.data());
  }

  PyObject* raw(int i) const { return slots_[i]; }
  // Given and not None.
  bool given(int i) const { return slots_[i] != nullptr && slots_[i] != Py_None; }
  const char* name(int i) const { return sig_.params[i]; }

  // Converts argument i; a TypeError names the parameter.
  template <class T>
  T get(int i) const {
    return named(name(i), [&] { return from_py<T>(slots_[i]); });
  }
  // None or left out gives an empty optional.
  template <class T>
  std::optional<T> opt(int i) const {
    if (!given(i)) return std::nullopt;
    return get<T>(i);
  }
  // Runs a custom conversion of argument i under the parameter's name.
  template <class F>
  auto convert(int i, F&& fn) const -> decltype(fn(static_cast<PyObject*>(nullptr))) {
    return named(name(i), [&] { return fn(slots_[i]); });
  }

 private:
  const Signature& sig_;
  std::array<PyObject*, kMaxParams> slots_{};
};

// Declares a signature with its parameter list in one static object.
template <size_t N>
struct Sig {
  std::array<const char*, N == 0 ? 1 : N> names;
  Signature sig;

  template <class... Names>
  constexpr Sig(const char* fname, int required, Names... params)
      : names{params...}, sig{fname, names.data(), static_cast<int>(N), required} {
    static_assert(N <= kMaxParams);
  }
  Sig(const Sig&) = delete;

  BoundArgs bind(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) const {
    return BoundArgs(sig, args, nargs, kwnames);
  }
  BoundArgs bind(PyObject* args, PyObject* kwargs) const { return BoundArgs(sig, args, kwargs); }
};
template <class... Names>
Sig(const char*, int, Names...) -> Sig<sizeof...(Names)>;

}  // namespace pyext
