// Highest and lowest value over a window, and how many bars back it lies.
#pragma once

#include <cstdint>
#include <optional>

#include "indicators/runtime/ctx.h"
#include "indicators/runtime/series.h"

namespace mivra::indicators {

struct Highest {
  static constexpr bool kReadsBuiltins = false;
  BarCounter gate;
  Series<double> src;
  double step(RuntimeCtx& rt, double src, std::optional<int64_t> length);
};

struct Lowest {
  static constexpr bool kReadsBuiltins = false;
  BarCounter gate;
  Series<double> src;
  double step(RuntimeCtx& rt, double src, std::optional<int64_t> length);
};

struct HighestBars {
  static constexpr bool kReadsBuiltins = false;
  BarCounter gate;
  Series<double> src;
  std::optional<int64_t> step(RuntimeCtx& rt, double src, std::optional<int64_t> length);
};

struct LowestBars {
  static constexpr bool kReadsBuiltins = false;
  BarCounter gate;
  Series<double> src;
  std::optional<int64_t> step(RuntimeCtx& rt, double src, std::optional<int64_t> length);
};

}  // namespace mivra::indicators
