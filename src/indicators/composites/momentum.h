// Momentum and rate-of-change oscillators: the change over n evaluations,
// the know-sure-thing (a weighted sum of four averaged rates of change, with
// a signal line), the Coppock curve (a weighted average of two summed rates)
// and the detrended price oscillator (the close against its displaced
// simple average).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <tuple>

#include "indicators/runtime/ctx.h"

namespace mivra::indicators {

struct Momentum {
  static constexpr bool kReadsBuiltins = false;
  Series<double> src;
  double step(RuntimeCtx& rt, double src, std::optional<int64_t> length);
};

struct KnowSureThing {
  static constexpr bool kReadsBuiltins = false;
  std::array<SumState, 4> rate_avg;
  SumState signal_avg;
  std::array<Series<double>, 4> rate;
  Series<double> kst;
  Series<double> src;
  std::tuple<double, double> step(RuntimeCtx& rt, double src, std::optional<int64_t> roc_length1,
                                 std::optional<int64_t> roc_length2, std::optional<int64_t> roc_length3,
                                 std::optional<int64_t> roc_length4, std::optional<int64_t> sma_length1,
                                 std::optional<int64_t> sma_length2, std::optional<int64_t> sma_length3,
                                 std::optional<int64_t> sma_length4, std::optional<int64_t> sig_length);
};

struct CoppockCurve {
  static constexpr bool kReadsBuiltins = false;
  Series<double> rates;
  Series<double> src;
  double step(RuntimeCtx& rt, double src, std::optional<int64_t> wma_length, std::optional<int64_t> long_roc_length,
              std::optional<int64_t> short_roc_length);
};

struct DetrendedPriceOscillator {
  static constexpr BuiltinReads kBuiltins{.whole = kClose};  // averages the close over the window, reads it half a window back
  SumState close_sum;
  Series<double> result;
  Series<double> average;
  double step(RuntimeCtx& rt, std::optional<int64_t> length, std::optional<bool> centered);
};

}  // namespace mivra::indicators
