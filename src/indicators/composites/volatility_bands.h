// Volatility bands: the Bollinger bands, their width and %b, and the
// relative volatility index.
#pragma once

#include <cstdint>
#include <optional>
#include <tuple>

#include "indicators/builtins/shared_steps.h"
#include "indicators/runtime/ctx.h"
#include "indicators/runtime/params.h"
#include "indicators/runtime/series.h"

namespace mivra::indicators {

// The records and the computation the three Bollinger classes share.
struct BollingerCore {
  SumState basis_sum;
  SumState deviation;  // the record of stdev_step
  Series<double> src;

  struct Bands {
    double upper, lower, basis;
  };
  // Appends `x` and returns the bands over the last `length` values.
  Bands step(double x, int64_t length, double mult);
};

struct BollingerBands {
  static constexpr bool kReadsBuiltins = false;
  BollingerCore core;
  // (upper, lower)
  std::tuple<double, double> step(RuntimeCtx& rt, double src, IntOr<20> length, FloatOr<2.0> mult);
};

struct BollingerBandsWidth {
  static constexpr bool kReadsBuiltins = false;
  BollingerCore core;
  double step(RuntimeCtx& rt, double src, IntOr<20> length, FloatOr<2.0> mult);
};

struct BollingerBandsPctB {
  static constexpr bool kReadsBuiltins = false;
  BollingerCore core;
  double step(RuntimeCtx& rt, double src, IntOr<20> length, FloatOr<2.0> mult);
};

struct RelativeVolatilityIndex {
  static constexpr bool kReadsBuiltins = false;
  SumState deviation;  // the record of stdev_step
  EmaState up_avg;
  EmaState down_avg;
  Series<double> up_inputs;
  Series<double> down_inputs;
  Series<double> src;
  double step(RuntimeCtx& rt, double src, IntOr<14> length);
};

}  // namespace mivra::indicators
