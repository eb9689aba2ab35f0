// Channel and range-position indicators: Aroon, the Donchian channel and
// Williams %R, each taking its extremes by the shared window rule on gates of
// its own.
#include "indicators/composites/channels.h"

#include <limits>

#include "indicators/composites/window.h"

namespace mivra::indicators {
namespace {

// One Aroon line, 100 * (L - offset) / L, over a window of L + 1 bars: the
// current bar and the L before it.
template <bool kHighest>
double aroon_line(ExtremeWindow<kHighest>& window, const Series<double>& prices, int64_t length) {
  if (length == std::numeric_limits<int64_t>::max()) {
    // A window one longer than the largest length cannot be named; it could
    // never fill either, so only the count moves.
    ++window.gate.count;
    return kNaN;
  }
  const auto best = window.step(prices, length + 1);
  if (!best) return kNaN;
  // Only the most negative length can overflow here (its window is the
  // two-bar one, offset 0 or 1): take that difference in floating point.
  int64_t span;
  const double d = __builtin_sub_overflow(length, best->offset, &span)
                       ? static_cast<double>(length) - static_cast<double>(best->offset)
                       : static_cast<double>(span);
  return 100.0 * d / static_cast<double>(length);
}

}  // namespace

std::tuple<double, double> Aroon::step(RuntimeCtx& rt, IntOr<14> length) {
  const int64_t n = length;
  const double up = aroon_line(high_window, rt.high, n);
  const double down = aroon_line(low_window, rt.low, n);
  return {up, down};
}

std::tuple<double, double, double> DonchianChannel::step(RuntimeCtx& rt, double, IntOr<20> length) {
  const int64_t n = length;
  const double lower = extreme_value(low_window.step(rt.low, n));
  const double upper = extreme_value(high_window.step(rt.high, n));
  return {upper, lower, (upper + lower) * 0.5};
}

double WilliamsPctR::step(RuntimeCtx& rt, double x, IntOr<14> length) {
  const int64_t n = length;
  const double hh = extreme_value(high_window.step(rt.high, n));
  const double ll = extreme_value(low_window.step(rt.low, n));
  return (100.0 * (x - hh)) / (hh - ll);
}

}  // namespace mivra::indicators
