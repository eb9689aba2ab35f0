// Changes, running sums and counters: change, rate of change, cumulative
// sum, bars since a condition, accumulation/distribution.
#pragma once

#include <cstdint>
#include <optional>

#include "indicators/runtime/ctx.h"
#include "indicators/runtime/params.h"
#include "indicators/runtime/series.h"

namespace mivra::indicators {

struct Change {
  static constexpr bool kReadsBuiltins = false;
  Series<double> src;
  double step(RuntimeCtx& rt, double src);
};

struct Roc {
  static constexpr bool kReadsBuiltins = false;
  Series<double> src;
  double step(RuntimeCtx& rt, double src, IntOr<14> length);
};

struct Cum {
  static constexpr bool kReadsBuiltins = false;
  double total = 0.0;
  double step(RuntimeCtx& rt, double src);
};

struct BarsSince {
  static constexpr bool kReadsBuiltins = false;
  std::optional<int64_t> count;  // none until a condition was true
  std::optional<int64_t> step(RuntimeCtx& rt, BoolSeries condition);
};

struct Accdist {
  static constexpr BuiltinReads kBuiltins{.shallow = kHigh | kLow | kClose | kVolume};
  double total = kNaN;
  double step(RuntimeCtx& rt);
};

}  // namespace mivra::indicators
