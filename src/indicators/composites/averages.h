// Composite moving averages: the double and triple exponential averages,
// chains of EmaState stages of the object's own, and the Fibonacci-weighted
// average, which keeps no rolling record and reweighs its window every bar.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "indicators/runtime/ctx.h"
#include "indicators/runtime/params.h"

namespace mivra::indicators {

struct Dema {
  static constexpr bool kReadsBuiltins = false;
  EmaState ema1;
  EmaState ema2;
  Series<double> stage1;
  Series<double> src;
  double step(RuntimeCtx& rt, double src, IntOr<9> length);
};

struct Tema {
  static constexpr bool kReadsBuiltins = false;
  EmaState ema1;
  EmaState ema2;
  EmaState ema3;
  Series<double> stage1;
  Series<double> stage2;
  Series<double> src;
  double step(RuntimeCtx& rt, double src, IntOr<9> length);
};

struct Fwma {
  static constexpr bool kReadsBuiltins = false;
  Series<double> src;
  // The weights of the last length seen, in the order the window is walked,
  // and their sum: they depend on the length alone, so a run with one length
  // works them out once instead of twice a power per weight and bar.
  std::vector<double> weights;
  double weight_sum = 0.0;
  std::optional<int64_t> weights_length;
  double step(RuntimeCtx& rt, double src, IntOr<14> length);
};

}  // namespace mivra::indicators
