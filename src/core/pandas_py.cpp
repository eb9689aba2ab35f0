#include "core/ohlcv_py.h"

namespace mivra {

PyObject* ohlcv_from_pandas(PyObject*, PyObject* const*, Py_ssize_t, PyObject*) {
  PyErr_SetString(PyExc_NotImplementedError, "from_pandas");
  return nullptr;
}

PyObject* ohlcv_to_pandas(PyObject*, PyObject*) {
  PyErr_SetString(PyExc_NotImplementedError, "to_pandas");
  return nullptr;
}

}  // namespace mivra
