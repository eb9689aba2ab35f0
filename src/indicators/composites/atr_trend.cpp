// Trend and stop indicators measured against the average true range:
// supertrend, the Chande-Kroll stop, the choppiness index and the vortex
// indicator. Each runs the shared average-true-range step on its own record.
#include "indicators/composites/atr_trend.h"

#include <cmath>

namespace mivra::indicators {

std::tuple<double, std::optional<int64_t>> Supertrend::step(RuntimeCtx& rt, double x, PlainFloat factor,
                                                            std::optional<int64_t> atr_period) {
  const double a = atr_step(atr, atr_period, rt.high, rt.low, rt.close);
  atr_values.push(a);
  const double d = factor.value * a;
  const double raw_upper = x + d;
  const double raw_lower = x - d;
  // The bands trail from where they stood one bar back; a band that was
  // never a number trails from 0. The own series are read before this bar's
  // values are appended, so get(0) is the previous bar.
  const double prev_upper = nz(upper.get(0));
  const double prev_lower = nz(lower.get(0));
  const double prev_close = rt.close.get(1);
  const double final_lower = (raw_lower > prev_lower || prev_close < prev_lower) ? raw_lower : prev_lower;
  const double final_upper = (raw_upper < prev_upper || prev_close > prev_upper) ? raw_upper : prev_upper;
  const double prev_supertrend = supertrend.get(0);
  const double close = rt.close.get(0);
  int64_t direction;
  if (std::isnan(atr_values.get(1))) {
    direction = 1;
  } else if (prev_supertrend == prev_upper) {
    direction = close > final_upper ? -1 : 1;
  } else {
    direction = close < final_lower ? 1 : -1;
  }
  const double value = direction == -1 ? final_lower : final_upper;
  upper.push(final_upper);
  lower.push(final_lower);
  supertrend.push(value);
  return {value, direction};
}

std::tuple<double, double> ChandeKrollStop::step(RuntimeCtx& rt, IntOr<10> atr_length, FloatOr<1.0> atr_coeff,
                                                 IntOr<9> stop_length) {
  const int64_t p = atr_length;
  const double x = atr_coeff;
  const int64_t q = stop_length;
  const double hh = extreme_value(highest_high.step(rt.high, p));
  const double a = atr_step(atr, p, rt.high, rt.low, rt.close);
  first_high_stops.push(hh - x * a);
  const double ll = extreme_value(lowest_low.step(rt.low, p));
  first_low_stops.push(ll + x * a);
  return {extreme_value(high_stop.step(first_high_stops, q)), extreme_value(low_stop.step(first_low_stops, q))};
}

double ChoppinessIndex::step(RuntimeCtx& rt, IntOr<14> length) {
  const int64_t n = length;
  ranges.push(atr_step(atr, 1, rt.high, rt.low, rt.close));
  const double s = range_sum.update(ranges, n);
  const double hh = extreme_value(highest_high.step(rt.high, n));
  const double ll = extreme_value(lowest_low.step(rt.low, n));
  const double r = s / (hh - ll);
  return (100.0 * std::log10(r)) / log_length(n);
}

std::tuple<double, double> VortexIndicator::step(RuntimeCtx& rt, IntOr<14> length) {
  const int64_t n = length;
  up_moves.push(std::fabs(rt.high.get(0) - rt.low.get(1)));
  const double up = up_sum.update(up_moves, n);
  down_moves.push(std::fabs(rt.low.get(0) - rt.high.get(1)));
  const double down = down_sum.update(down_moves, n);
  ranges.push(atr_step(atr, 1, rt.high, rt.low, rt.close));
  const double tr = range_sum.update(ranges, n);
  return {up / tr, down / tr};
}

}  // namespace mivra::indicators
