// Conversions between Python values and native values.
//
// `from_py<T>(obj)` throws PyError with the interpreter's (or our standard)
// message; the argument binder and the property setters prefix TypeErrors with
// the parameter name. `to_py(value)` returns a new reference.
#pragma once

#include <Python.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pyext/datetime.h"
#include "pyext/ref.h"

namespace pyext {

// ---- Python -> native ----

double float_from_py(PyObject* obj);
uint64_t u64_from_py(PyObject* obj);
int64_t i64_from_py(PyObject* obj);
int32_t i32_from_py(PyObject* obj);
// True/False, or a numpy boolean through its __bool__.
bool bool_from_py(PyObject* obj);
std::string str_from_py(PyObject* obj);

template <class T>
T from_py(PyObject* obj);
template <>
inline double from_py<double>(PyObject* obj) { return float_from_py(obj); }
template <>
inline uint64_t from_py<uint64_t>(PyObject* obj) { return u64_from_py(obj); }
template <>
inline int64_t from_py<int64_t>(PyObject* obj) { return i64_from_py(obj); }
template <>
inline int32_t from_py<int32_t>(PyObject* obj) { return i32_from_py(obj); }
template <>
inline bool from_py<bool>(PyObject* obj) { return bool_from_py(obj); }
template <>
inline std::string from_py<std::string>(PyObject* obj) { return str_from_py(obj); }
template <>
inline DateTime from_py<DateTime>(PyObject* obj) { return datetime_from_py(obj); }

// Checks that `obj` may be read as a sequence: a str is refused with
// "Can't extract `str` to `Vec`", a non-sequence with "... to 'Sequence'".
void require_sequence(PyObject* obj);

// The length a sequence tells through __len__, as list() asks for it: a
// TypeError means it has none to tell (nullopt, and the caller goes on by
// iteration); any other error, a KeyboardInterrupt or a MemoryError above
// all, is the caller's to see and is thrown unchanged.
std::optional<size_t> length_hint(PyObject* seq);

// The text of an exact str, read where it lies, with no Python code run: no
// signal handler either, where PyObject_Str looks for pending signals first
// (and so runs the handlers, Python code that may change anything). nullopt
// for any other object, a subclass of str included, and for a str without a
// UTF-8 form (a lone surrogate). The view lasts as long as the str.
std::optional<std::string_view> exact_str(PyObject* obj);

// Whether `obj` is exactly numpy's ndarray: only such an object may be read
// through the memory address its array interface gives. A subclass may
// present other elements, and a class of any other origin may give any
// address under the same names, so the type object itself is compared, with
// the type found as `ndarray` in the numpy module. That module may be a
// stand-in, so the type must be one that no Python code can make or rename: a
// static type whose name is numpy.ndarray. numpy is looked up among the
// modules already imported, never imported here: when it is not loaded, no
// object is one of its arrays.
bool is_numpy_ndarray(PyObject* obj);

// Calls `fn(item)` for each element of a sequence (taken by iteration);
// `reserve(n)` is called first with the length when the sequence tells it.
template <class Reserve, class Fn>
void for_each_item(PyObject* seq, Reserve&& reserve, Fn&& fn) {
  require_sequence(seq);
  if (const std::optional<size_t> n = length_hint(seq)) reserve(*n);
  Ref it = Ref::steal(PyObject_GetIter(seq));
  while (PyObject* raw = PyIter_Next(it.get())) {
    Ref item = Ref::steal(raw);
    fn(item.get());
  }
  if (PyErr_Occurred()) rethrow_current();
}

template <class T>
std::vector<T> vec_from_py(PyObject* seq) {
  std::vector<T> out;
  for_each_item(
      seq, [&](size_t n) { out.reserve(n); }, [&](PyObject* item) { out.push_back(from_py<T>(item)); });
  return out;
}

// Runs `body`; a TypeError it raises becomes "argument '<name>': <message>"
// with the first error as its cause. Other errors pass unchanged.
template <class F>
auto named(const char* name, F&& body) -> decltype(body());
void rename_type_error(const char* name);

template <class F>
auto named(const char* name, F&& body) -> decltype(body()) {
  try {
    return body();
  } catch (const PyError&) {
    rename_type_error(name);
    throw;
  }
}

// ---- native -> Python ----

inline Ref to_py(double v) { return Ref::steal(PyFloat_FromDouble(v)); }
inline Ref to_py(bool v) { return Ref::borrow(v ? Py_True : Py_False); }
inline Ref to_py(uint64_t v) { return Ref::steal(PyLong_FromUnsignedLongLong(v)); }
inline Ref to_py(int64_t v) { return Ref::steal(PyLong_FromLongLong(v)); }
inline Ref to_py(int32_t v) { return Ref::steal(PyLong_FromLong(v)); }
inline Ref to_py(const std::string& v) {
  return Ref::steal(PyUnicode_FromStringAndSize(v.data(), static_cast<Py_ssize_t>(v.size())));
}
inline Ref to_py(const char* v) { return Ref::steal(PyUnicode_FromString(v)); }
inline Ref to_py(const DateTime& v) { return datetime_to_py(v); }
inline Ref to_py(const OptDateTime& v) { return v ? datetime_to_py(*v) : Ref::none(); }
inline Ref to_py(Ref v) { return v; }
template <class T>
Ref to_py(const std::optional<T>& v) {
  return v ? to_py(*v) : Ref::none();
}

// The cyclic collector held off while many new objects are made (each
// allocation of a tracked object counts toward the next collection, and a
// collection walks every live object of the program). The collector's own
// state, on or off as the caller chose, is put back when the pause ends.
// Python code must see that state, not the pause: lift() gives it back
// before such code may run, retake() pauses again after, taking whatever
// state that code left as the one to put back.
class CollectorPause {
 public:
  CollectorPause() noexcept : was_enabled_(PyGC_Disable() != 0) {}
  ~CollectorPause() { lift(); }
  CollectorPause(const CollectorPause&) = delete;
  CollectorPause& operator=(const CollectorPause&) = delete;

  void lift() noexcept {
    if (was_enabled_) PyGC_Enable();
    was_enabled_ = false;
  }
  void retake() noexcept { was_enabled_ = PyGC_Disable() != 0; }

 private:
  bool was_enabled_;
};

// Whether list_of holds the collector off while it makes the items.
enum class Collector { as_is, paused };

// Items made between two looks for a pending signal in list_of: a few
// milliseconds of work, so Ctrl-C is answered at once, and no cost per item.
inline constexpr size_t kItemsPerSignalCheck = 65536;

// A new list of `n` items, item i the object `make(i)` returns as a Ref,
// made in order. Between blocks of kItemsPerSignalCheck items the signal
// handlers run (check_signals): when one raises (KeyboardInterrupt), the
// items made so far are released and the exception goes on. A handler is
// Python code that may do anything, so whatever `make` reads must be the
// caller's own, held by no lock or borrow of ours, and a paused collector
// is lifted while the handlers run. Until every slot is filled the list is
// hidden from the collector: a handler could otherwise reach it through
// gc.get_objects() and read its empty slots.
template <class Make>
Ref list_of(size_t n, Make&& make, Collector collector = Collector::as_is) {
  Ref list = Ref::steal(PyList_New(static_cast<Py_ssize_t>(n)));
  PyObject_GC_UnTrack(list.get());
  std::optional<CollectorPause> pause;
  if (collector == Collector::paused) pause.emplace();
  size_t i = 0;
  for (;;) {
    const size_t stop = i + std::min(kItemsPerSignalCheck, n - i);
    for (; i < stop; ++i) {
      PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), make(i).release());  // steals; cannot fail here
    }
    if (i == n) break;
    if (pause) pause->lift();
    check_signals();
    if (pause) pause->retake();
  }
  pause.reset();
  PyObject_GC_Track(list.get());
  return list;
}

// A new list from a range of native values (through list_of).
template <class Range>
Ref list_to_py(const Range& values) {
  auto it = std::begin(values);
  return list_of(static_cast<size_t>(std::size(values)), [&](size_t) { return to_py(*it++); });
}

Ref tuple_of(std::initializer_list<Ref> items);

}  // namespace pyext
