// Highest and lowest value over a window, and how many bars back it lies.
#pragma once

#include <cstdint>
#include <optional>

#include "indicators/builtins/shared_steps.h"
#include "indicators/runtime/ctx.h"
#include "indicators/runtime/params.h"
#include "indicators/runtime/series.h"

namespace mivra::indicators {

// Step pushes exactly one value before stepping the window, which keeps the window on its inline
// path as long as the length stays the same.
struct Highest {
  static constexpr bool kReadsBuiltins = false;
  HighestWindow window;
  Series<double> src;
  double step(RuntimeCtx& rt, double src, IntOr<14> length);
};

struct Lowest {
  static constexpr bool kReadsBuiltins = false;
  LowestWindow window;
  Series<double> src;
  double step(RuntimeCtx& rt, double src, IntOr<14> length);
};

// Returns how far back the extreme lies instead of its value; because ties go to the older bar,
// equal values report the older offset.
struct HighestBars {
  static constexpr bool kReadsBuiltins = false;
  HighestWindow window;
  Series<double> src;
  std::optional<int64_t> step(RuntimeCtx& rt, double src, IntOr<14> length);
};

struct LowestBars {
  static constexpr bool kReadsBuiltins = false;
  LowestWindow window;
  Series<double> src;
  std::optional<int64_t> step(RuntimeCtx& rt, double src, IntOr<14> length);
};

}  // namespace mivra::indicators
