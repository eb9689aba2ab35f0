// Python class Ohlcv: a handle on one shared bar list.
#pragma once

#include "core/ohlcv.h"
#include "pyext/args.h"
#include "pyext/class.h"

namespace mivra {

struct OhlcvClass : pyext::ClassTag {
  using Value = ArcOhlcv;
  static constexpr const char* name = "Ohlcv";
  static void define(pyext::ClassSpec& desc);
};

using PyOhlcv = pyext::Class<OhlcvClass>;

// The seven columns of a reader as a new dict of lists ("open_time" and
// "close_time" hold UTC datetimes or None, the others floats). Every column
// is its own snapshot; all are taken before any Python object is made.
pyext::Ref to_columns_dict(const OhlcvReader& reader);

// Methods of Ohlcv that live beside their native logic: sorting and
// resampling (ohlcv_resample_py.cpp) and the pandas bridge (pandas_py.cpp).
PyObject* ohlcv_sort(PyObject* self, const pyext::BoundArgs& a);
PyObject* ohlcv_resample(PyObject* self, const pyext::BoundArgs& a);
PyObject* ohlcv_from_pandas(PyObject* self, const pyext::BoundArgs& a);
PyObject* ohlcv_to_pandas(PyObject* self);

}  // namespace mivra
