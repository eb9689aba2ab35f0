// Trend and stop indicators measured against the average true range.
#pragma once

#include <cmath>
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
  // The bands and the result are read back one evaluation (before this one's
  // is appended), the average two.
  Series<double> upper = Series<double>::bounded(1);
  Series<double> lower = Series<double>::bounded(1);
  Series<double> supertrend = Series<double>::bounded(1);
  Series<double> atr_values = Series<double>::bounded(2);
  // (the band reported, direction): 1 reports the upper band, -1 the lower.
  std::tuple<double, std::optional<int64_t>> step(RuntimeCtx& rt, double src, PlainFloat factor,
                                                  std::optional<int64_t> atr_period);
};

struct ChandeKrollStop {
  static constexpr BuiltinReads kBuiltins{.shallow = kClose, .whole = kHigh | kLow};  // highest high, lowest low over a window
  HighestWindow highest_high;
  AtrState atr;  // one average for both stops
  LowestWindow lowest_low;
  HighestWindow high_stop;
  LowestWindow low_stop;
  Series<double> first_high_stops, first_low_stops;
  std::tuple<double, double> step(RuntimeCtx& rt, IntOr<10> atr_length, FloatOr<1.0> atr_coeff, IntOr<9> stop_length);
};

inline double log10_of_length(int64_t n) noexcept { return std::log10(static_cast<double>(n)); }

struct ChoppinessIndex {
  static constexpr BuiltinReads kBuiltins{.shallow = kClose, .whole = kHigh | kLow};  // highest high, lowest low over a window
  SumState range_sum;
  AtrState atr = AtrState::of_length_one();  // the true range itself
  HighestWindow highest_high;
  LowestWindow lowest_low;
  Series<double> ranges;
  // log10 of the length, worked out when the length changes.
  AlphaOf<log10_of_length> log_length;
  double step(RuntimeCtx& rt, IntOr<14> length);
};

struct VortexIndicator {
  static constexpr BuiltinReads kBuiltins{.shallow = kHigh | kLow | kClose};
  SumState up_sum, down_sum, range_sum;
  AtrState atr = AtrState::of_length_one();
  Series<double> up_moves, down_moves, ranges;
  std::tuple<double, double> step(RuntimeCtx& rt, IntOr<14> length);
};

}  // namespace mivra::indicators
