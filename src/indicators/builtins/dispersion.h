// Mean absolute deviation, standard deviation and commodity channel index.
#pragma once

#include <cstdint>
#include <optional>

#include "indicators/runtime/ctx.h"
#include "indicators/runtime/params.h"
#include "indicators/runtime/series.h"

namespace mivra::indicators {

struct Dev {
  static constexpr bool kReadsBuiltins = false;
  SumState mean;
  Series<double> src;
  double step(RuntimeCtx& rt, double src, IntOr<14> length);
};

struct Stdev {
  static constexpr bool kReadsBuiltins = false;
  SumState mean;
  Series<double> src;
  double step(RuntimeCtx& rt, double src, std::optional<int64_t> length, BoolOr<true> biased);
};

struct Cci {
  static constexpr bool kReadsBuiltins = false;
  SumState sma;
  SumState dev;  // the same window again, for dev_step
  Series<double> src;
  double step(RuntimeCtx& rt, double src, IntOr<14> length);
};

}  // namespace mivra::indicators
