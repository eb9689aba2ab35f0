#include "core/timeframe_py.h"

#include "pyext/args.h"

namespace mivra {
namespace {

using pyext::Ref;

constexpr const char* kCallNames[] = {"Timeframe.Years",   "Timeframe.Months",  "Timeframe.Weeks",
                                      "Timeframe.Days",    "Timeframe.Hours",   "Timeframe.Minutes",
                                      "Timeframe.Seconds", "Timeframe.Ticks",   "Timeframe.Ranges"};

template <TfKind K>
PyObject* make_kind(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return pyext::guard([&] {
    static const pyext::Sig sig{kCallNames[static_cast<int>(K)], 1, "value"};
    auto a = sig.bind(args, nargs, kwnames);
    return PyTimeframe::make(Timeframe{K, a.get<uint64_t>(0)}).release();
  });
}

PyObject* make_unknown(PyObject*, PyObject*) {
  return pyext::guard([] { return PyTimeframe::make(Timeframe::unknown()).release(); });
}

PyObject* from_str(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return pyext::guard([&] {
    static const pyext::Sig sig{"Timeframe.from_str", 1, "timeframe"};
    auto a = sig.bind(args, nargs, kwnames);
    return PyTimeframe::make(Timeframe::parse(a.get<std::string>(0))).release();
  });
}

PyObject* from_duration(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return pyext::guard([&] {
    static const pyext::Sig sig{"Timeframe.from_duration", 1, "duration"};
    auto a = sig.bind(args, nargs, kwnames);
    const int64_t s = a.convert(0, pyext::timedelta_seconds_from_py);
    auto tf = Timeframe::from_seconds(s);
    if (!tf) pyext::raise(PyExc_ValueError, "Invalid duration");
    return PyTimeframe::make(*tf).release();
  });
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

PyMethodDef kMethods[] = {
    pyext::static_method("from_str", from_str, "from_str(timeframe)\n--\n\n"),
    pyext::static_method("Years", make_kind<TfKind::Years>, "Years(value)\n--\n\n"),
    pyext::static_method("Months", make_kind<TfKind::Months>, "Months(value)\n--\n\n"),
    pyext::static_method("Weeks", make_kind<TfKind::Weeks>, "Weeks(value)\n--\n\n"),
    pyext::static_method("Days", make_kind<TfKind::Days>, "Days(value)\n--\n\n"),
    pyext::static_method("Hours", make_kind<TfKind::Hours>, "Hours(value)\n--\n\n"),
    pyext::static_method("Minutes", make_kind<TfKind::Minutes>, "Minutes(value)\n--\n\n"),
    pyext::static_method("Seconds", make_kind<TfKind::Seconds>, "Seconds(value)\n--\n\n"),
    pyext::static_method("Ticks", make_kind<TfKind::Ticks>, "Ticks(value)\n--\n\n"),
    pyext::static_method("Ranges", make_kind<TfKind::Ranges>, "Ranges(value)\n--\n\n"),
    pyext::static_method("Unknown", make_unknown, "Unknown()\n--\n\n"),
    pyext::static_method("from_duration", from_duration, "from_duration(duration)\n--\n\n"),
    pyext::kMethodEnd,
};

PyGetSetDef kProperties[] = {
    pyext::property("years", get_count<TfKind::Years>),
    pyext::property("months", get_count<TfKind::Months>),
    pyext::property("weeks", get_count<TfKind::Weeks>),
    pyext::property("days", get_count<TfKind::Days>),
    pyext::property("hours", get_count<TfKind::Hours>),
    pyext::property("minutes", get_count<TfKind::Minutes>),
    pyext::property("seconds", get_count<TfKind::Seconds>),
    pyext::property("ticks", get_count<TfKind::Ticks>),
    pyext::property("ranges", get_count<TfKind::Ranges>),
    pyext::property("unknown", get_unknown),
    pyext::property("duration", get_duration),
    pyext::kPropertyEnd,
};

}  // namespace

void TimeframeClass::define(pyext::ClassSpec& spec) {
  spec.methods = kMethods;
  spec.getset = kProperties;
  spec.slots = {{Py_tp_repr, reinterpret_cast<void*>(repr)}, {Py_tp_str, reinterpret_cast<void*>(str)}};
}

}  // namespace mivra
