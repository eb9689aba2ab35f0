// Channel and range-position indicators: Aroon, the Donchian channel and
// Williams %R.
#pragma once

#include <cstdint>
#include <optional>
#include <tuple>

#include "indicators/runtime/ctx.h"
#include "indicators/runtime/series.h"

namespace mivra::indicators {

struct Aroon {
  static constexpr BuiltinReads kBuiltins{.whole = kHigh | kLow};  // extremes of high and low over a window
  BarCounter high_gate;
  BarCounter low_gate;
  std::tuple<double, double> step(RuntimeCtx& rt, std::optional<int64_t> length);
};

struct DonchianChannel {
  static constexpr BuiltinReads kBuiltins{.whole = kHigh | kLow};  // extremes of high and low over a window
  BarCounter low_gate;
  BarCounter high_gate;
  Series<double> src;  // kept, never read
  // (upper, lower, basis)
  std::tuple<double, double, double> step(RuntimeCtx& rt, double src, std::optional<int64_t> length);
};

struct WilliamsPctR {
  static constexpr BuiltinReads kBuiltins{.whole = kHigh | kLow};  // extremes of high and low over a window
  BarCounter high_gate;
  BarCounter low_gate;
  Series<double> src;
  double step(RuntimeCtx& rt, double src, std::optional<int64_t> length);
};

}  // namespace mivra::indicators
