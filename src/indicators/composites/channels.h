// Channel and range-position indicators: Aroon, the Donchian channel and
// Williams %R.
#pragma once

#include <cstdint>
#include <optional>
#include <tuple>

#include "indicators/builtins/shared_steps.h"
#include "indicators/runtime/ctx.h"
#include "indicators/runtime/params.h"
#include "indicators/runtime/series.h"

namespace mivra::indicators {

struct Aroon {
  static constexpr BuiltinReads kBuiltins{.whole = kHigh | kLow};  // extremes of high and low over a window
  HighestWindow high_window;
  LowestWindow low_window;
  std::tuple<double, double> step(RuntimeCtx& rt, IntOr<14> length);
};

struct DonchianChannel {
  static constexpr BuiltinReads kBuiltins{.whole = kHigh | kLow};  // extremes of high and low over a window
  LowestWindow low_window;
  HighestWindow high_window;
  // (upper, lower, basis); src is accepted and not read
  std::tuple<double, double, double> step(RuntimeCtx& rt, double src, IntOr<20> length);
};

struct WilliamsPctR {
  static constexpr BuiltinReads kBuiltins{.whole = kHigh | kLow};  // extremes of high and low over a window
  HighestWindow high_window;
  LowestWindow low_window;
  double step(RuntimeCtx& rt, double src, IntOr<14> length);
};

}  // namespace mivra::indicators
