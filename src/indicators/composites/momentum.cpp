#include "indicators/composites/momentum.h"

#include <algorithm>

#include "indicators/builtins/moving_averages.h"
#include "indicators/builtins/shared_steps.h"

namespace mivra::indicators {

// A negative length reads past the oldest element: NaN on every bar.
double Momentum::step(RuntimeCtx&, double value, IntOr<10> length) {
  const int64_t n = length;
  src.push(value);
  return src.get(0) - src.get(n);
}

std::tuple<double, double> KnowSureThing::step(RuntimeCtx&, double value, IntOr<10> roc_length1,
                                              IntOr<15> roc_length2, IntOr<20> roc_length3, IntOr<30> roc_length4,
                                              IntOr<10> sma_length1, IntOr<10> sma_length2, IntOr<10> sma_length3,
                                              IntOr<15> sma_length4, IntOr<9> sig_length) {
  const std::array<int64_t, 4> r{roc_length1, roc_length2, roc_length3, roc_length4};
  const std::array<int64_t, 4> s{sma_length1, sma_length2, sma_length3, sma_length4};
  const int64_t g = sig_length;
  src.push(value);
  std::array<double, 4> avg;
  for (size_t k = 0; k < 4; ++k) {
    rate[k].push(rate_of_change(src, r[k]));
    avg[k] = sma_of(rate_avg[k].update(rate[k], s[k]), s[k]);
  }
  const double line = ((avg[0] + 2.0 * avg[1]) + 3.0 * avg[2]) + 4.0 * avg[3];
  kst.push(line);
  return {line, sma_of(signal_avg.update(kst, g), g)};
}

// The weighted average is summed afresh each bar, so an infinite or NaN rate
// only touches the results whose window holds it.
double CoppockCurve::step(RuntimeCtx&, double value, IntOr<10> wma_length,
                          IntOr<14> long_roc_length, IntOr<11> short_roc_length) {
  const int64_t w = wma_length;
  const int64_t l = long_roc_length;
  const int64_t s = short_roc_length;
  src.push(value);
  rates.push(rate_of_change(src, l) + rate_of_change(src, s));
  return wma_of(rates, w);
}

// The average is displaced by b = n / 2 + 1 evaluations: either the average
// b bars back is set against today's close, or (centered) today's average
// against the close b bars back.
double DetrendedPriceOscillator::step(RuntimeCtx& rt, IntOr<21> length, BoolOr<false> centered) {
  const int64_t n = length;
  const double ma = sma_of(close_sum.update(rt.close, n), n);
  average.push(ma);
  // Truncated toward zero; a negative displacement reads as 0.
  const int64_t b = std::max<int64_t>(0, saturating_i64(static_cast<double>(n) * 0.5 + 1.0));
  return centered ? rt.close.get(b) - ma : rt.close.get(0) - average.get(b);
}

}  // namespace mivra::indicators
