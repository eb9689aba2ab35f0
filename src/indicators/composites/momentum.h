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
#include "indicators/runtime/params.h"

namespace mivra::indicators {

struct Momentum {
  static constexpr bool kReadsBuiltins = false;
  Series<double> src;
  double step(RuntimeCtx& rt, double src, IntOr<10> length);
};

struct KnowSureThing {
  static constexpr bool kReadsBuiltins = false;
  std::array<SumState, 4> rate_avg;
  SumState signal_avg;
  std::array<Series<double>, 4> rate;
  Series<double> kst;
  Series<double> src;
  std::tuple<double, double> step(RuntimeCtx& rt, double src, IntOr<10> roc_length1, IntOr<15> roc_length2,
                                 IntOr<20> roc_length3, IntOr<30> roc_length4, IntOr<10> sma_length1,
                                 IntOr<10> sma_length2, IntOr<10> sma_length3, IntOr<15> sma_length4,
                                 IntOr<9> sig_length);
};

struct CoppockCurve {
  static constexpr bool kReadsBuiltins = false;
  Series<double> rates;
  Series<double> src;
  double step(RuntimeCtx& rt, double src, IntOr<10> wma_length, IntOr<14> long_roc_length, IntOr<11> short_roc_length);
};

struct DetrendedPriceOscillator {
  static constexpr BuiltinReads kBuiltins{.whole = kClose};  // averages the close over the window, reads it half a window back
  SumState close_sum;
  Series<double> average;
  double step(RuntimeCtx& rt, IntOr<21> length, BoolOr<false> centered);
};

}  // namespace mivra::indicators
