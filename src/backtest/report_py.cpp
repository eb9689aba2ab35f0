#include "backtest/report_py.h"

#include "backtest/backtest_py.h"
#include "backtest/report.h"

namespace mivra {

PyObject* backtest_display(PyObject* self) {
  return pyext::guard([&] {
    {
      // Shared borrows only: the report reads and never moves the cursor.
      pyext::Borrow<BacktestClass> s(self);
      display(*s->backtest.read(), {}, pyext::check_signals);
    }
    return pyext::Ref::none().release();
  });
}

}  // namespace mivra
