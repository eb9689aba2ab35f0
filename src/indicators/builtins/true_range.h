// True range, average true range and relative strength index.
#pragma once

#include <cstdint>
#include <optional>

#include "indicators/builtins/shared_steps.h"
#include "indicators/runtime/ctx.h"
#include "indicators/runtime/params.h"

namespace mivra::indicators {

struct Tr {
  // true_range reads high, low and close at the current bar and the previous bar only.
  static constexpr BuiltinReads kBuiltins{.shallow = kHigh | kLow | kClose};
  double step(RuntimeCtx& rt, BoolOr<true> handle_na);
};

struct Atr {
  static constexpr BuiltinReads kBuiltins{.shallow = kHigh | kLow | kClose};
  AtrState atr;
  double step(RuntimeCtx& rt, IntOr<14> length);
};

struct Rsi {
  static constexpr bool kReadsBuiltins = false;
  // Rsi gets its source as an argument, not from the built-ins, and keeps its own series because
  // rsi_step also reads the previous value.
  RsiState rsi;
  Series<double> src;
  double step(RuntimeCtx& rt, double src, IntOr<14> length);
};

}  // namespace mivra::indicators
