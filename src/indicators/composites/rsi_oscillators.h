// Relative-strength and multi-window oscillators: the stochastic RSI, the
// Connors RSI and the ultimate oscillator.
#pragma once

#include <cstdint>
#include <optional>
#include <tuple>

#include "indicators/builtins/shared_steps.h"
#include "indicators/runtime/ctx.h"
#include "indicators/runtime/params.h"
#include "indicators/runtime/series.h"

namespace mivra::indicators {

struct StochasticRsi {
  static constexpr bool kReadsBuiltins = false;
  RsiState rsi;
  SumState k_sum;
  LowestWindow lowest;
  HighestWindow highest;
  SumState d_sum;
  Series<double> stoch;
  Series<double> rsi_values;  // the stochastic's close, high and low alike
  Series<double> k_values;
  Series<double> src = Series<double>::bounded(2);  // the RSI reads the value before, no further
  // (%K, %D)
  std::tuple<double, double> step(RuntimeCtx& rt, double src, IntOr<14> stoch_length, IntOr<14> rsi_length, IntOr<3> k,
                                  IntOr<3> d);
};

struct ConnorsRsi {
  static constexpr BuiltinReads kBuiltins{.shallow = kBarIndex};
  RsiState price_rsi;
  RsiState streak_rsi;
  // The streak and the source are read one evaluation back at most (the
  // streak's own rule and the RSI's change).
  Series<double> streak = Series<double>::bounded(2);  // input of the streak RSI
  Series<double> rocs;  // one-bar rates of change, ranked
  Series<double> src = Series<double>::bounded(2);
  double step(RuntimeCtx& rt, double src, IntOr<3> rsi_length, IntOr<2> up_down_length, IntOr<100> roc_length);
};

// One window of the ultimate oscillator: buying pressure over true range.
struct UoAverageState {
  SumState pressure_sum;
  SumState range_sum;
  Series<double> pressures;
  Series<double> ranges;
};

double uo_average_step(UoAverageState& state, int64_t length, double bp, double tr);

struct UltimateOscillator {
  static constexpr BuiltinReads kBuiltins{.shallow = kHigh | kLow | kClose};
  UoAverageState fast, medium, slow;
  double step(RuntimeCtx& rt, IntOr<7> fast_length, IntOr<14> medium_length, IntOr<28> slow_length);
};

}  // namespace mivra::indicators
