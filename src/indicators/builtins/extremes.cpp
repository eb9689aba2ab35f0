/*
 * The four window indicators append the value to their own series, step the window record once,
 * and turn its optional answer into the value (NaN when none) or a negated offset (nullopt when
 * none).
 */
#include "indicators/builtins/extremes.h"

namespace mivra::indicators {
namespace {

double value_of(const std::optional<WindowExtreme>& e) { return e ? e->value : kNaN; }

// Offsets count back from the current bar, so the answer is 0 or negative.
std::optional<int64_t> bars_back(const std::optional<WindowExtreme>& e) {
  if (!e) return std::nullopt;
  // An extreme three bars back has offset 3 and is reported as -3.
  return -e->offset;
}

}  // namespace

double Highest::step(RuntimeCtx&, double x, IntOr<14> length) {
  src.push(x);
  return value_of(window.step(src, length));
}

double Lowest::step(RuntimeCtx&, double x, IntOr<14> length) {
  src.push(x);
  return value_of(window.step(src, length));
}

std::optional<int64_t> HighestBars::step(RuntimeCtx&, double x, IntOr<14> length) {
  src.push(x);
  return bars_back(window.step(src, length));
}

std::optional<int64_t> LowestBars::step(RuntimeCtx&, double x, IntOr<14> length) {
  src.push(x);
  return bars_back(window.step(src, length));
}

}  // namespace mivra::indicators
