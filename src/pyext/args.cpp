/*
 * Binds one call's arguments into a slot array indexed by parameter position, for both the fast
 * convention (argument vector plus a tuple of keyword names) and the classic one (tuple plus
 * dict). Both paths run in the same order: refuse surplus positionals, copy positionals into the
 * leading slots, place each keyword in the slot whose name it matches, then demand every required
 * slot. Slots receive borrowed pointers, and nullptr means "not given", so the array must arrive
 * zeroed. Every failure raises TypeError with the interpreter's own wording.
 */
#include "pyext/args.h"

#include <string>

namespace pyext {
namespace {

[[noreturn]] void too_many(const Signature& s, Py_ssize_t nargs) {
  std::string msg = std::string(s.name) + "() takes ";
  if (s.required == s.count) {
    msg += std::to_string(s.count);
  } else {
    msg += "from " + std::to_string(s.required) + " to " + std::to_string(s.count);
  }
  msg += " positional arguments but " + std::to_string(nargs) + (nargs == 1 ? " was given" : " were given");
  raise(PyExc_TypeError, msg);
}

// Builds the interpreter-style list of missing names: with two missing, "'a' and 'b'"; with three,
// k=1 adds ", " and k=2 (equal to n-1) adds ", and ", giving "'a', 'b', and 'c'".
[[noreturn]] void missing(const Signature& s, PyObject** out) {
  std::string names;
  int n = 0;
  for (int i = 0; i < s.required; ++i) n += out[i] == nullptr;
  int k = 0;
  for (int i = 0; i < s.required; ++i) {
    if (out[i] != nullptr) continue;
    if (k > 0) {
      if (n > 2) names += ',';
      names += k == n - 1 ? " and " : " ";
    }
    names += '\'';
    names += s.params[i];
    names += '\'';
    ++k;
  }
  raise(PyExc_TypeError, std::string(s.name) + "() missing " + std::to_string(n) + " required positional argument" +
                             (n == 1 ? "" : "s") + ": " + names);
}

// A linear search by name. A keyword naming a slot already filled, by position or by an earlier
// keyword, is refused rather than overwritten.
void place_keyword(const Signature& s, PyObject* key, PyObject* value, PyObject** out) {
  for (int i = 0; i < s.count; ++i) {
    if (PyUnicode_CompareWithASCIIString(key, s.params[i]) == 0) {
      if (out[i] != nullptr) {
        raise(PyExc_TypeError, std::string(s.name) + "() got multiple values for argument '" + s.params[i] + "'");
      }
      out[i] = value;
      return;
    }
  }
  raise(PyExc_TypeError, std::string(s.name) + "() got an unexpected keyword argument '" + str_of(key) + "'");
}

void check_required(const Signature& s, PyObject** out) {
  for (int i = 0; i < s.required; ++i) {
    if (out[i] == nullptr) missing(s, out);
  }
}

}  // namespace

// Both bind paths leave the output array partly filled when they raise.
void Signature::bind(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames, PyObject** out) const {
  if (nargs > count) too_many(*this, nargs);
  for (Py_ssize_t i = 0; i < nargs; ++i) out[i] = args[i];
  if (kwnames != nullptr) {
    const Py_ssize_t nkw = PyTuple_Size(kwnames);
    for (Py_ssize_t k = 0; k < nkw; ++k) {
      // In the fast convention the keyword values sit in args right after the positional ones, in
      // the order of kwnames.
      place_keyword(*this, PyTuple_GetItem(kwnames, k), args[nargs + k], out);
    }
  }
  check_required(*this, out);
}

void Signature::bind_classic(PyObject* args, PyObject* kwargs, PyObject** out) const {
  const Py_ssize_t nargs = args != nullptr ? PyTuple_Size(args) : 0;
  if (nargs > count) too_many(*this, nargs);
  for (Py_ssize_t i = 0; i < nargs; ++i) out[i] = PyTuple_GetItem(args, i);
  if (kwargs != nullptr) {
    Py_ssize_t pos = 0;
    PyObject *key = nullptr, *value = nullptr;
    while (PyDict_Next(kwargs, &pos, &key, &value)) place_keyword(*this, key, value, out);
  }
  check_required(*this, out);
}

}  // namespace pyext
