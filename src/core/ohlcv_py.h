// Python class Ohlcv: a handle on one shared bar list.
#pragma once

#include "core/ohlcv.h"
#include "pyext/class.h"

namespace mivra {

struct OhlcvClass : pyext::ClassTag {
  using Value = ArcOhlcv;
  static constexpr const char* name = "Ohlcv";
  static void define(pyext::ClassSpec& spec);
};

using PyOhlcv = pyext::Class<OhlcvClass>;

// Methods of Ohlcv that live beside their native logic: sorting and
// resampling (ohlcv_resample_py.cpp) and the pandas bridge (pandas_py.cpp).
PyObject* ohlcv_sort(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* ohlcv_resample(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* ohlcv_from_pandas(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* ohlcv_to_pandas(PyObject* self, PyObject* unused);

}  // namespace mivra
