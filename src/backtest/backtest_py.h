// Python class Backtest: a handle on a shared backtest record, bound to the
// thread that created it.
#pragma once

#include "backtest/backtest.h"
#include "core/ctx.h"
#include "pyext/class.h"

namespace mivra {

struct PyBacktestValue {
  BacktestHandle backtest;
  CtxHandle ctx;   // the same cursor state as backtest's own; serves the ctx property
  ArcOhlcv ohlcv;  // the bar list of the Ctx object the backtest was built on
};

struct BacktestClass : pyext::ClassTag {
  using Value = PyBacktestValue;
  static constexpr const char* name = "Backtest";
  static constexpr const char* unsendable = "mivra_core::backtest_py::PyBacktest";
  static void define(pyext::ClassSpec& desc);
};

using PyBacktest = pyext::Class<BacktestClass>;

}  // namespace mivra
