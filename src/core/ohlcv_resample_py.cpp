#include "core/ohlcv_py.h"

namespace mivra {

PyObject* ohlcv_sort(PyObject*, PyObject* const*, Py_ssize_t, PyObject*) {
  PyErr_SetString(PyExc_NotImplementedError, "sort");
  return nullptr;
}

PyObject* ohlcv_resample(PyObject*, PyObject* const*, Py_ssize_t, PyObject*) {
  PyErr_SetString(PyExc_NotImplementedError, "resample");
  return nullptr;
}

}  // namespace mivra
