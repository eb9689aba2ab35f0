/*
 * Each step appends the current value to the indicator's own series first, since the shared steps
 * expect it as the newest element, then passes that series and its rolling-sum record to them.
 */
#include "indicators/builtins/dispersion.h"

#include "indicators/builtins/shared_steps.h"

namespace mivra::indicators {

double Dev::step(RuntimeCtx&, double x, IntOr<14> length) {
  src.push(x);
  return dev_step(mean, src, length);
}

double Stdev::step(RuntimeCtx&, double x, std::optional<int64_t> length, BoolOr<true> biased) {
  src.push(x);
  return stdev_step(mean, src, length, biased);
}

double Cci::step(RuntimeCtx&, double x, IntOr<14> length) {
  src.push(x);
  const int64_t n = length;
  // Each SumState is updated once per call, so sma and dev each keep a separate rolling sum over
  // the same n values.
  const double windowed = sma.update(src, n);
  const double deviation = dev_step(dev, src, n);
  // No guard: a window of equal values gives 0 / 0.
  return (x - sma_of(windowed, n)) / (0.015 * deviation);
}

}  // namespace mivra::indicators
