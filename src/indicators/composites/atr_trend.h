// Trend and stop indicators measured against the average true range.
#pragma once

#include <cstdint>
#include <optional>
#include <tuple>

#include "indicators/builtins/shared_steps.h"
#include "indicators/composites/window.h"
#include "indicators/runtime/ctx.h"
#include "indicators/runtime/params.h"
#include "indicators/runtime/series.h"

namespace mivra::indicators {

struct Supertrend {
  static constexpr BuiltinReads kBuiltins{.shallow = kHigh | kLow | kClose};
  AtrState atr;
  Series<double> upper, lower, supertrend, atr_values;
  Series<double> src;
  // (the band reported, direction): 1 reports the upper band, -1 the lower.
  std::tuple<double, std::optional<int64_t>> step(RuntimeCtx& rt, double src, PlainFloat factor,
                                                  std::optional<int64_t> atr_period);
};

struct ChandeKrollStop {
  static constexpr BuiltinReads kBuiltins{.shallow = kClose, .whole = kHigh | kLow};  // highest high, lowest low over a window
  BarCounter hh_gate;
  AtrState atr1;
  BarCounter ll_gate;
  AtrState atr2;  // fed the same bars as atr1, so always equal to it
  BarCounter high_stop_gate;
  BarCounter low_stop_gate;
  Series<double> first_high_stops, first_low_stops;
  std::tuple<double, double> step(RuntimeCtx& rt, std::optional<int64_t> atr_length,
                                  std::optional<double> atr_coeff, std::optional<int64_t> stop_length);
};

struct ChoppinessIndex {
  static constexpr BuiltinReads kBuiltins{.shallow = kClose, .whole = kHigh | kLow};  // highest high, lowest low over a window
  SumState range_sum;
  AtrState atr;  // used with length 1: the true range itself
  BarCounter hh_gate;
  BarCounter ll_gate;
  Series<double> ranges;
  double step(RuntimeCtx& rt, std::optional<int64_t> length);
};

struct VortexIndicator {
  static constexpr BuiltinReads kBuiltins{.shallow = kHigh | kLow | kClose};
  SumState up_sum, down_sum, range_sum;
  AtrState atr;  // used with length 1
  Series<double> up_moves, down_moves, ranges;
  std::tuple<double, double> step(RuntimeCtx& rt, std::optional<int64_t> length);
};

}  // namespace mivra::indicators
