/*
 * Exposes Timeframe to Python. Index sequences over kTfKinds generate one static constructor and
 * one count property per counted kind. Unknown, from_str and from_duration are added by hand,
 * along with an unknown flag and a duration property. repr gives the debug form, such as
 * "Minutes(15)", and str gives the text form, such as "15m".
 */
#include "core/timeframe_py.h"

#include <array>
#include <utility>

#include "pyext/decl.h"

namespace mivra {
namespace {

using pyext::Ref;

template <TfKind K>
Ref make_kind(PyObject*, const pyext::BoundArgs& a) {
  // The count is not range-checked here, so 0 is accepted.
  return PyTimeframe::make(Timeframe{K, a.get<uint64_t>(0)});
}

Ref make_unknown(PyObject*) { return PyTimeframe::make(Timeframe::unknown()); }

// A text that has no UTF-8 form (a lone surrogate) is no timeframe either:
// it reads as Unknown like any other text the parser does not know.
Ref from_str(PyObject*, const pyext::BoundArgs& a) {
  const Timeframe tf = a.convert(0, [](PyObject* obj) {
    if (PyUnicode_Check(obj)) {
      Py_ssize_t n = 0;
      const char* p = PyUnicode_AsUTF8AndSize(obj, &n);
      if (p == nullptr) {
        // Only an encode failure becomes Unknown; any other error is re-raised. The type is
        // checked before the error is cleared, because clearing first would lose it.
        if (!PyErr_ExceptionMatches(PyExc_UnicodeEncodeError)) pyext::rethrow_current();
        PyErr_Clear();
        return Timeframe::unknown();
      }
      return Timeframe::parse(std::string_view(p, static_cast<size_t>(n)));
    }
    return Timeframe::parse(pyext::str_from_py(obj));  // refuses the non-text
  });
  return PyTimeframe::make(tf);
}

Ref from_duration(PyObject*, const pyext::BoundArgs& a) {
  const int64_t s = a.convert(0, pyext::timedelta_seconds_from_py);
  auto tf = Timeframe::from_seconds(s);
  // A zero or negative duration raises this error. A positive one maps to its largest whole unit;
  // for example, 7200 seconds gives Hours(2).
  if (!tf) pyext::raise(PyExc_ValueError, "Invalid duration");
  return PyTimeframe::make(*tf);
}

template <TfKind K>
PyObject* get_count(PyObject* self, void*) {
  return pyext::guard([&] {
    pyext::Borrow<TimeframeClass> tf(self);
    if (tf->kind != K) return Ref::none().release();
    return pyext::to_py(tf->count).release();
  });
}

PyObject* get_unknown(PyObject* self, void*) {
  return pyext::guard([&] {
    pyext::Borrow<TimeframeClass> tf(self);
    return pyext::to_py(tf->kind == TfKind::Unknown).release();
  });
}

PyObject* get_duration(PyObject* self, void*) {
  return pyext::guard([&] {
    Timeframe value = *pyext::Borrow<TimeframeClass>(self);
    // Ticks, Ranges and Unknown are rejected here before duration_seconds could panic. A span past
    // the range still throws TimeframeError.
    if (!value.has_span()) pyext::raise(PyExc_ValueError, "Invalid timeframe");
    return pyext::timedelta_to_py(value.duration_seconds()).release();
  });
}

PyObject* repr(PyObject* self) {
  return pyext::guard([&] { return pyext::to_py(pyext::Borrow<TimeframeClass>(self)->debug()).release(); });
}

PyObject* str(PyObject* self) {
  return pyext::guard([&] { return pyext::to_py(pyext::Borrow<TimeframeClass>(self)->text()).release(); });
}

// One static constructor and one count property per kind, named from the
// kind list; Unknown takes no count.
constexpr size_t kCounted = static_cast<size_t>(TfKind::Unknown);

template <size_t I>
constexpr auto kKindName = PYEXT_NAME(kTfKinds[I].name);

using M = pyext::Methods<"Timeframe">;

template <size_t... I>
constexpr auto methods(std::index_sequence<I...>) {
  // The methods are ordered as from_str, the nine counted constructors, Unknown with no argument,
  // from_duration, and then the end marker.
  return std::array{
      M::static_method<"from_str", from_str, "timeframe">(),
      M::static_method<kKindName<I>, make_kind<static_cast<TfKind>(I)>, "value">()...,
      M::static_method<kKindName<kCounted>, make_unknown>(),
      M::static_method<"from_duration", from_duration, "duration">(),
      pyext::kMethodEnd,
  };
}

template <size_t... I>
constexpr auto properties(std::index_sequence<I...>) {
  return std::array{
      pyext::property(kTfKinds[I].field, get_count<static_cast<TfKind>(I)>)...,
      pyext::property(kTfKinds[kCounted].field, get_unknown),
      pyext::property("duration", get_duration),
      pyext::kPropertyEnd,
  };
}

// kCounted is Unknown's index, so these sequences cover the nine counted kinds and leave Unknown
// to its hand-written entries.
auto kMethods = methods(std::make_index_sequence<kCounted>{});
auto kProperties = properties(std::make_index_sequence<kCounted>{});

}  // namespace

// No constructor is registered, so Timeframes come from the static methods.
void TimeframeClass::define(pyext::ClassSpec& desc) {
  desc.methods = kMethods.data();
  desc.getset = kProperties.data();
  desc.slots = {{Py_tp_repr, reinterpret_cast<void*>(repr)}, {Py_tp_str, reinterpret_cast<void*>(str)}};
}

}  // namespace mivra
