// Volatility bands: the Bollinger bands with their width and %b, and the
// relative volatility index, all on the shared standard-deviation step
// (population divisor).
#include "indicators/composites/volatility_bands.h"

#include <cmath>

namespace mivra::indicators {

BollingerCore::Bands BollingerCore::step(double x, int64_t n, double mult) {
  src.push(x);
  const double basis = sma_of(basis_sum.update(src, n), n);
  const double dev = mult * stdev_step(deviation, src, n, /*biased=*/true);
  return {basis + dev, basis - dev, basis};
}

std::tuple<double, double> BollingerBands::step(RuntimeCtx&, double x, IntOr<20> length, FloatOr<2.0> mult) {
  const auto b = core.step(x, length, mult);
  return {b.upper, b.lower};
}

double BollingerBandsWidth::step(RuntimeCtx&, double x, IntOr<20> length, FloatOr<2.0> mult) {
  const auto b = core.step(x, length, mult);
  return 100.0 * ((b.upper - b.lower) / b.basis);
}

double BollingerBandsPctB::step(RuntimeCtx&, double x, IntOr<20> length, FloatOr<2.0> mult) {
  const auto b = core.step(x, length, mult);
  // Coinciding bands give no position between them (not the infinity that
  // the mean's rounding would make of x - lower over 0).
  if (b.upper == b.lower) return kNaN;
  return (x - b.lower) / (b.upper - b.lower);
}

double RelativeVolatilityIndex::step(RuntimeCtx&, double x, IntOr<14> length) {
  src.push(x);
  const int64_t n = length;
  const double alpha = ema_alpha(n);
  const double sd = stdev_step(deviation, src, n, /*biased=*/true);
  const double c = src.get(0), p = src.get(1);
  // A bar without a change (a missing value now or before) feeds the
  // deviation to both sides; a flat bar counts as falling.
  const bool unknown = std::isnan(c) || std::isnan(p);
  up_inputs.push(unknown ? sd : (c - p <= 0.0 ? 0.0 : sd));
  const double up = up_avg.update(up_inputs, n, alpha);
  down_inputs.push(p < c ? 0.0 : sd);
  const double down = down_avg.update(down_inputs, n, alpha);
  return 100.0 * (up / (down + up));
}

}  // namespace mivra::indicators
