#include "indicators/composites/bar_range.h"

#include "indicators/builtins/moving_averages.h"

namespace mivra::indicators {

// ao is the average over the fast length minus the one over the slow length
// (with the defaults the 34-bar average minus the 5-bar one), and the result
// is its change since the previous evaluation, not its level.
double AwesomeOscillator::step(RuntimeCtx&, double value, IntOr<5> slow_length, IntOr<34> fast_length) {
  const int64_t a = slow_length;
  const int64_t f = fast_length;
  src.push(value);
  const double fast_avg = sma_of(fast_sum.update(src, f), f);
  const double slow_avg = sma_of(slow_sum.update(src, a), a);
  ao.push(fast_avg - slow_avg);
  return ao.get(0) - ao.get(1);
}

// bull - bear: the bar's range (up to rounding) while the average is a
// number, NaN while it is not.
double BullBearPower::step(RuntimeCtx& rt, IntOr<13> length) {
  const int64_t n = length;
  const double e = ema.update(rt.close, n, ema_alpha(n));
  const double bull = rt.high.get(0) - e;
  const double bear = rt.low.get(0) - e;
  return bull - bear;
}

double BalanceOfPower::step(RuntimeCtx& rt) {
  return (rt.close.get(0) - rt.open.get(0)) / (rt.high.get(0) - rt.low.get(0));
}

// Rolling sums (not averages) of the smoothed bodies and ranges.
double RelativeVigorIndex::step(RuntimeCtx& rt, IntOr<14> length) {
  const int64_t n = length;
  body.push(rt.close.get(0) - rt.open.get(0));
  smooth_body.push(swma_of(body));
  const double num = num_sum.update(smooth_body, n);
  range.push(rt.high.get(0) - rt.low.get(0));
  smooth_range.push(swma_of(range));
  const double den = den_sum.update(smooth_range, n);
  return num / den;
}

}  // namespace mivra::indicators
