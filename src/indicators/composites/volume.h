// Volume and breadth indicators: money flow index, Chaikin money flow, ease
// of movement and the advance/decline ratio.
#pragma once

#include <cstdint>
#include <optional>

#include "indicators/runtime/ctx.h"
#include "indicators/runtime/params.h"
#include "indicators/runtime/series.h"

namespace mivra::indicators {

struct MoneyFlowIndex {
  static constexpr BuiltinReads kBuiltins{.shallow = kVolume};
  SumState pos_sum;
  SumState neg_sum;
  Series<double> pos_flows;
  Series<double> neg_flows;
  Series<double> src;
  double step(RuntimeCtx& rt, double src, IntOr<14> length);
};

struct ChaikinMoneyFlow {
  static constexpr BuiltinReads kBuiltins{.shallow = kHigh | kLow | kClose, .whole = kVolume};  // the volume sum reads the volume a window back
  SumState ad_sum;
  SumState volume_sum;
  Series<double> ad_values;
  double step(RuntimeCtx& rt, IntOr<20> length);
};

struct EaseOfMovement {
  static constexpr BuiltinReads kBuiltins{.shallow = kHigh | kLow | kVolume | kHl2};
  SumState raw_sum;
  Series<double> raw_values;
  double step(RuntimeCtx& rt, IntOr<14> length, IntOr<10000> divisor);
};

struct AdvanceDeclineRatio {
  static constexpr BuiltinReads kBuiltins{.shallow = kOpen | kClose};
  SumState advance_sum;
  SumState decline_sum;
  Series<double> advances;
  Series<double> declines;
  double step(RuntimeCtx& rt, IntOr<9> length);
};

}  // namespace mivra::indicators
