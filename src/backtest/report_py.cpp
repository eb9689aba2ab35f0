#include "backtest/report_py.h"

#include "backtest/backtest_py.h"
#include "backtest/report.h"

namespace mivra {

PyObject* backtest_display(PyObject* self) {
  return pyext::guard([&] {
    // The figures are read under shared borrows that end before the report
    // is made: making it checks for Ctrl-C, which runs Python code that may
    // use this backtest.
    const ReportFigures figures = [&] {
      pyext::Borrow<BacktestClass> s(self);
      return report_figures(*s->backtest.read());
    }();
    display(figures, {}, pyext::check_signals);
    return pyext::Ref::none().release();
  });
}

}  // namespace mivra
