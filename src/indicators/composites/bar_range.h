// Oscillators over a pair of averages or over the bar's own prices: the
// awesome oscillator, bull-bear power, balance of power and the relative
// vigor index.
#pragma once

#include <cstdint>
#include <optional>

#include "indicators/runtime/ctx.h"
#include "indicators/runtime/params.h"

namespace mivra::indicators {

struct AwesomeOscillator {
  static constexpr bool kReadsBuiltins = false;
  SumState fast_sum;
  SumState slow_sum;
  Series<double> ao = Series<double>::bounded(2);  // its change is the result
  Series<double> src;
  double step(RuntimeCtx& rt, double src, IntOr<5> slow_length, IntOr<34> fast_length);
};

struct BullBearPower {
  static constexpr BuiltinReads kBuiltins{.shallow = kHigh | kLow, .whole = kClose};  // averages the close over the window
  EmaState ema;
  double step(RuntimeCtx& rt, IntOr<13> length);
};

struct BalanceOfPower {
  static constexpr BuiltinReads kBuiltins{.shallow = kOpen | kHigh | kLow | kClose};
  double step(RuntimeCtx& rt);
};

struct RelativeVigorIndex {
  static constexpr BuiltinReads kBuiltins{.shallow = kOpen | kHigh | kLow | kClose};
  SumState num_sum;
  SumState den_sum;
  // body and range feed the four-bar symmetric average only.
  Series<double> smooth_body;
  Series<double> body = Series<double>::bounded(4);
  Series<double> smooth_range;
  Series<double> range = Series<double>::bounded(4);
  double step(RuntimeCtx& rt, IntOr<14> length);
};

}  // namespace mivra::indicators
