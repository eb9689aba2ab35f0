// Highest and lowest value over a window, and how many bars back it lies.
#pragma once

#include <cstdint>
#include <optional>

#include "indicators/runtime/ctx.h"
#include "indicators/runtime/series.h"

namespace mivra::indicators {

struct Highest {
  BarCounter gate;
  Series<double> src;
  double step(RuntimeCtx& rt, double src, std::optional<int64_t> length);
};

struct Lowest {
  BarCounter gate;
  Series<double> src;
  double step(RuntimeCtx& rt, double src, std::optional<int64_t> length);
};

struct HighestBars {
  BarCounter gate;
  Series<double> src;
  std::optional<int64_t> step(RuntimeCtx& rt, double src, std::optional<int64_t> length);
};

struct LowestBars {
  BarCounter gate;
  Series<double> src;
  std::optional<int64_t> step(RuntimeCtx& rt, double src, std::optional<int64_t> length);
};

}  // namespace mivra::indicators
