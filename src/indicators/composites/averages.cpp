#include "indicators/composites/averages.h"

#include <cmath>

#include "indicators/composites/stages.h"

namespace mivra::indicators {

double Dema::step(RuntimeCtx&, double value, IntOr<9> length) {
  const int64_t n = length;
  const double alpha = ema_alpha(n);
  src.push(value);
  const double e1 = ema_stage(ema1, src, stage1, n, alpha);
  const double e2 = ema2.update(stage1, n, alpha);
  return (e1 + e1) - e2;
}

double Tema::step(RuntimeCtx&, double value, IntOr<9> length) {
  const int64_t n = length;
  const double alpha = ema_alpha(n);
  src.push(value);
  const double e1 = ema_stage(ema1, src, stage1, n, alpha);
  const double e2 = ema_stage(ema2, stage1, stage2, n, alpha);
  const double e3 = ema3.update(stage2, n, alpha);
  return ((3.0 * e1) - (3.0 * e2)) + e3;
}

namespace {

constexpr double kPhi = 1.618033988749895;
constexpr double kSqrt5 = 2.23606797749979;

// phi to the power 1475 is beyond the double range. From a length of 1475 up
// the newest weight is infinite; from -1475 down a weight of the window is.
// Either way the weight sum is infinite (or NaN) and so is the quotient, so
// such lengths answer at once instead of walking a window of up to 2^63.
constexpr int64_t kFwmaFiniteBound = 1475;

// The k-th Fibonacci number by Binet's formula in floating point: not an
// exact integer past the first few, and that rounding is part of the result.
double binet(double k) {
  const double p = std::pow(kPhi, k);
  const double q = std::pow(-1.0, k);
  return (p - q / p) / kSqrt5;
}

}  // namespace

// The newest value weighs F(n), the oldest F(1); a value that is NaN or not
// there yet weighs in as 0.0 while its weight stays in the divisor, so there
// is no warm-up. The offsets walked are 0, 1, ..., n - 1, or for a length
// of 0 and below 0, -1, ..., n - 1 (offsets below 0 hold no value).
double Fwma::step(RuntimeCtx&, double value, IntOr<14> length) {
  const int64_t n = length;
  src.push(value);
  if (n >= kFwmaFiniteBound || n <= -kFwmaFiniteBound) return kNaN;
  const int64_t dir = n >= 1 ? 1 : -1;
  if (weights_length != n) {
    weights.clear();
    weight_sum = 0.0;
    for (int64_t i = 0;; i += dir) {
      const double w = binet(static_cast<double>(n - i));
      weights.push_back(w);
      weight_sum += w;
      if (i == n - 1) break;
    }
    weights_length = n;
  }
  double num = 0.0;
  int64_t i = 0;
  for (const double w : weights) {
    num += w * nz(src.get(i));
    i += dir;
  }
  return num / weight_sum;
}

}  // namespace mivra::indicators
