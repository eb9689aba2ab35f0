// Relative-strength and multi-window oscillators: the stochastic RSI, the
// Connors RSI and the ultimate oscillator.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <tuple>

#include "indicators/builtins/shared_steps.h"
#include "indicators/runtime/ctx.h"
#include "indicators/runtime/series.h"

namespace mivra::indicators {

struct StochasticRsi {
  static constexpr bool kReadsBuiltins = false;
  RsiState rsi;
  SumState k_sum;
  BarCounter lo1_gate;  // lowest RSI in the numerator
  BarCounter hi_gate;
  BarCounter lo2_gate;  // lowest RSI in the denominator
  SumState d_sum;
  Series<double> stoch;
  Series<double> rsi_close, rsi_high, rsi_low;  // the stochastic's three inputs, all the RSI
  Series<double> k_values;
  Series<double> src;
  // (%K, %D)
  std::tuple<double, double> step(RuntimeCtx& rt, double src, std::optional<int64_t> stoch_length,
                                  std::optional<int64_t> rsi_length, std::optional<int64_t> k,
                                  std::optional<int64_t> d);
};

struct ConnorsRsi {
  static constexpr BuiltinReads kBuiltins{.shallow = kBarIndex};
  RsiState price_rsi;
  RsiState streak_rsi;
  Series<double> streak;  // input of the streak RSI
  Series<double> rocs;    // one-bar rates of change, ranked
  std::array<Series<double>, 4> streak_copies;  // the previous streak's series; equal to `streak`
  Series<double> src;
  double step(RuntimeCtx& rt, double src, std::optional<int64_t> rsi_length,
              std::optional<int64_t> up_down_length, std::optional<int64_t> roc_length);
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
  Series<double> pressures;
  double step(RuntimeCtx& rt, std::optional<int64_t> fast_length, std::optional<int64_t> medium_length,
              std::optional<int64_t> slow_length);
};

}  // namespace mivra::indicators
