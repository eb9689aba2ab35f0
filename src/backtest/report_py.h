// Backtest.display(): the Python face of the text report.
#pragma once

#include "pyext/ref.h"

namespace mivra {

// The report of the backtest behind `self` with the default chart size.
PyObject* backtest_display(PyObject* self);

}  // namespace mivra
