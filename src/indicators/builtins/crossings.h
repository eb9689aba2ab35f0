// Whether two series cross on the current bar: True, False, or None when a
// current value is missing.
#pragma once

#include <optional>

#include "indicators/runtime/ctx.h"
#include "indicators/runtime/series.h"

namespace mivra::indicators {

struct Crossover {
  static constexpr bool kReadsBuiltins = false;
  Series<double> source1;
  Series<double> source2;
  std::optional<bool> step(RuntimeCtx& rt, double source1, double source2);
};

struct Crossunder {
  static constexpr bool kReadsBuiltins = false;
  Series<double> source1;
  Series<double> source2;
  std::optional<bool> step(RuntimeCtx& rt, double source1, double source2);
};

struct Cross {
  static constexpr bool kReadsBuiltins = false;
  Series<double> source1;
  Series<double> source2;
  std::optional<bool> step(RuntimeCtx& rt, double source1, double source2);
};

}  // namespace mivra::indicators
