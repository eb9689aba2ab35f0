// Composite moving averages: the double and triple exponential averages,
// chains of EmaState stages of the object's own, and the Fibonacci-weighted
// average, which keeps no rolling record and reweighs its window every bar.
#pragma once

#include <cstdint>
#include <optional>

#include "indicators/runtime/ctx.h"

namespace mivra::indicators {

struct Dema {
  EmaState ema1;
  EmaState ema2;
  Series<double> stage1;
  Series<double> src;
  double step(RuntimeCtx& rt, double src, std::optional<int64_t> length);
};

struct Tema {
  EmaState ema1;
  EmaState ema2;
  EmaState ema3;
  Series<double> stage1;
  Series<double> stage2;
  Series<double> src;
  double step(RuntimeCtx& rt, double src, std::optional<int64_t> length);
};

struct Fwma {
  Series<double> src;
  double step(RuntimeCtx& rt, double src, std::optional<int64_t> length);
};

}  // namespace mivra::indicators
