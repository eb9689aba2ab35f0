#include "core/ohlcv_bar_py.h"

#include "pyext/args.h"

namespace mivra {
namespace {

using pyext::Ref;

// Field access by member pointer, so that one template serves each property.
using TimeField = OptTime OhlcvBar::*;
using FloatField = double OhlcvBar::*;

// A time coming in: None clears it, anything else must be an aware UTC datetime.
OptTime opt_time_from_py(PyObject* obj) {
  if (obj == Py_None) return std::nullopt;
  return pyext::datetime_from_py(obj);
}

PyObject* bar_new(PyTypeObject*, PyObject* args, PyObject* kwargs) {
  return pyext::guard([&] {
    static const pyext::Sig sig{"OhlcvBar.__new__", 0, "open_time", "close_time", "open", "high",
                                "low",              "close", "volume"};
    auto a = sig.bind(args, kwargs);
    OhlcvBar bar;
    bar.open_time = a.opt<DateTime>(0);
    bar.close_time = a.opt<DateTime>(1);
    bar.open = a.opt<double>(2).value_or(kNaN);
    bar.high = a.opt<double>(3).value_or(kNaN);
    bar.low = a.opt<double>(4).value_or(kNaN);
    bar.close = a.opt<double>(5).value_or(kNaN);
    bar.volume = a.opt<double>(6).value_or(kNaN);
    return PyOhlcvBar::make(bar).release();
  });
}

template <TimeField F>
PyObject* get_time(PyObject* self, void*) {
  return pyext::guard([&] {
    const OptTime t = (*pyext::Borrow<OhlcvBarClass>(self)).*F;
    return pyext::to_py(t).release();
  });
}

template <TimeField F>
int set_time(PyObject* self, PyObject* value, void* closure) {
  return pyext::set_property(value, closure, opt_time_from_py,
                             [&](OptTime t) { (*pyext::BorrowMut<OhlcvBarClass>(self)).*F = t; });
}

template <FloatField F>
PyObject* get_float(PyObject* self, void*) {
  return pyext::guard([&] { return PyFloat_FromDouble((*pyext::Borrow<OhlcvBarClass>(self)).*F); });
}

// Unlike the constructor, a setter never turns None into NaN: None fails the
// float conversion like any other non-number.
template <FloatField F>
int set_float(PyObject* self, PyObject* value, void* closure) {
  return pyext::set_property(value, closure, pyext::float_from_py,
                             [&](double v) { (*pyext::BorrowMut<OhlcvBarClass>(self)).*F = v; });
}

PyObject* merge(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return pyext::guard([&] {
    static const pyext::Sig sig{"OhlcvBar.merge", 1, "other"};
    auto a = sig.bind(args, nargs, kwnames);
    // The receiver is held exclusively while `other` is read, so merging a
    // bar with itself is refused by the borrow check.
    pyext::BorrowMut<OhlcvBarClass> me(self);
    const OhlcvBar other = pyext::value_of<OhlcvBarClass>(a, 0);
    return PyOhlcvBar::make(OhlcvBar::merge(*me, other)).release();
  });
}

constexpr const char* kFieldNames[] = {"open_time", "close_time", "open", "high", "low", "close", "volume"};

PyObject* to_dict(PyObject* self, PyObject*) {
  return pyext::guard([&] {
    const OhlcvBar bar = *pyext::Borrow<OhlcvBarClass>(self);
    const Ref values[] = {pyext::to_py(bar.open_time), pyext::to_py(bar.close_time), pyext::to_py(bar.open),
                          pyext::to_py(bar.high),      pyext::to_py(bar.low),        pyext::to_py(bar.close),
                          pyext::to_py(bar.volume)};
    Ref dict = Ref::steal(PyDict_New());
    for (size_t i = 0; i < std::size(kFieldNames); ++i) {
      pyext::check(PyDict_SetItemString(dict.get(), kFieldNames[i], values[i].get()));
    }
    return dict.release();
  });
}

bool is_mapping(PyObject* obj) {
  if (PyDict_Check(obj)) return true;
  static PyObject* mapping_abc = nullptr;  // kept for the process
  if (mapping_abc == nullptr) {
    Ref abc = pyext::import("collections.abc");
    mapping_abc = pyext::getattr(abc.get(), "Mapping").release();
  }
  return pyext::check(PyObject_IsInstance(obj, mapping_abc)) == 1;
}

// Reads the seven fields in declared order, from keys of a mapping (so that
// the result of to_dict reads back) or from attributes of any other object
// (a bar, a named tuple, a data-frame row). The first failure is reported as
// raised, without a field name.
PyObject* from_dict(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return pyext::guard([&] {
    static const pyext::Sig sig{"OhlcvBar.from_dict", 1, "obj"};
    auto a = sig.bind(args, nargs, kwnames);
    PyObject* obj = a.raw(0);
    const bool by_key = is_mapping(obj);
    auto read = [&](const char* name) {
      if (!by_key) return pyext::getattr(obj, name);
      Ref key = pyext::to_py(name);
      return Ref::steal(PyObject_GetItem(obj, key.get()));
    };
    OhlcvBar bar;
    bar.open_time = opt_time_from_py(read("open_time").get());
    bar.close_time = opt_time_from_py(read("close_time").get());
    bar.open = pyext::float_from_py(read("open").get());
    bar.high = pyext::float_from_py(read("high").get());
    bar.low = pyext::float_from_py(read("low").get());
    bar.close = pyext::float_from_py(read("close").get());
    bar.volume = pyext::float_from_py(read("volume").get());
    return PyOhlcvBar::make(bar).release();
  });
}

PyObject* repr(PyObject* self) {
  return pyext::guard([&] { return pyext::to_py(pyext::Borrow<OhlcvBarClass>(self)->debug()).release(); });
}

PyMethodDef kMethods[] = {
    pyext::method("merge", merge, "merge($self, other)\n--\n\n"),
    pyext::method("to_dict", to_dict, "to_dict($self)\n--\n\n"),
    pyext::static_method("from_dict", from_dict, "from_dict(obj)\n--\n\n"),
    pyext::kMethodEnd,
};

PyGetSetDef kProperties[] = {
    pyext::property("open_time", get_time<&OhlcvBar::open_time>, set_time<&OhlcvBar::open_time>),
    pyext::property("close_time", get_time<&OhlcvBar::close_time>, set_time<&OhlcvBar::close_time>),
    pyext::property("open", get_float<&OhlcvBar::open>, set_float<&OhlcvBar::open>),
    pyext::property("high", get_float<&OhlcvBar::high>, set_float<&OhlcvBar::high>),
    pyext::property("low", get_float<&OhlcvBar::low>, set_float<&OhlcvBar::low>),
    pyext::property("close", get_float<&OhlcvBar::close>, set_float<&OhlcvBar::close>),
    pyext::property("volume", get_float<&OhlcvBar::volume>, set_float<&OhlcvBar::volume>),
    pyext::kPropertyEnd,
};

}  // namespace

void OhlcvBarClass::define(pyext::ClassSpec& spec) {
  spec.doc =
      "OhlcvBar(open_time=None, close_time=None, open=None, high=None, low=None, close=None, volume=None)\n--\n\n";
  spec.constructor = bar_new;
  spec.methods = kMethods;
  spec.getset = kProperties;
  spec.slots = {{Py_tp_repr, reinterpret_cast<void*>(repr)}, {Py_tp_str, reinterpret_cast<void*>(repr)}};
}

}  // namespace mivra
