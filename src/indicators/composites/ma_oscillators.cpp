#include "indicators/composites/ma_oscillators.h"

#include <cmath>

#include "indicators/composites/stages.h"

namespace mivra::indicators {

namespace {

// One series averaged over two lengths, each average on its own record.
struct TwoAverages {
  double a;
  double b;
};
TwoAverages two_averages(EmaState& first, EmaState& second, const Series<double>& in, int64_t first_length,
                         int64_t second_length) {
  return {first.update(in, first_length, ema_alpha(first_length)),
          second.update(in, second_length, ema_alpha(second_length))};
}

}  // namespace

// The two lengths are taken as given: a short length above the long one
// simply negates the line.
double Macd::step(RuntimeCtx&, double value, IntOr<12> short_length, IntOr<26> long_length) {
  src.push(value);
  const auto [a, b] = two_averages(fast, slow, src, short_length, long_length);
  return a - b;
}

double PriceOscillator::step(RuntimeCtx&, double value, IntOr<12> short_length, IntOr<26> long_length) {
  src.push(value);
  const auto [a, b] = two_averages(fast, slow, src, short_length, long_length);
  return 100.0 * ((a - b) / b);
}

// The lengths are ordered as floats and brought back to integers with a
// saturating truncation, so swapping them changes nothing and a length near
// the ends of the integer range cannot overflow on the way back.
double AbsolutePriceOscillator::step(RuntimeCtx&, double value, IntOr<12> fast_length, IntOr<26> slow_length) {
  const double f = static_cast<double>(fast_length);
  const double w = static_cast<double>(slow_length);
  src.push(value);
  const auto [a, b] =
      two_averages(smaller, larger, src, saturating_i64(f <= w ? f : w), saturating_i64(w <= f ? f : w));
  return a - b;
}

double VolumeOscillator::step(RuntimeCtx& rt, IntOr<5> short_length, IntOr<10> long_length) {
  const auto [a, b] = two_averages(fast, slow, rt.volume, short_length, long_length);
  return 100.0 * ((a - b) / b);
}

// Three stages over the logarithm of the close (src is accepted and not
// read), then the one-bar change of the last stage in basis points.
double Trix::step(RuntimeCtx& rt, double, IntOr<18> length) {
  const int64_t n = length;
  const double alpha = ema_alpha(n);
  log_close.push(std::log(rt.close.get(0)));  // -inf for 0, NaN below
  ema_stage(ema1, log_close, stage1, n, alpha);
  ema_stage(ema2, stage1, stage2, n, alpha);
  const double e3 = ema_stage(ema3, stage2, stage3, n, alpha);
  return 10000.0 * (e3 - stage3.get(1));
}

// The same double smoothing over the one-bar change and over its absolute
// value; their ratio in percent.
double TrueStrengthIndex::step(RuntimeCtx&, double value, IntOr<25> long_length, IntOr<13> short_length) {
  const int64_t r = long_length;
  const int64_t s = short_length;
  const double alpha_r = ema_alpha(r);
  const double alpha_s = ema_alpha(s);
  src.push(value);
  change.push(src.get(0) - src.get(1));
  ema_stage(num1, change, num_stage1, r, alpha_r);
  const double num = num2.update(num_stage1, s, alpha_s);
  abs_change.push(std::fabs(change.get(0)));
  ema_stage(den1, abs_change, den_stage1, r, alpha_r);
  const double den = den2.update(den_stage1, s, alpha_s);
  return 100.0 * (num / den);
}

double ElderForceIndex::step(RuntimeCtx& rt, IntOr<13> length) {
  const int64_t n = length;
  force.push((rt.close.get(0) - rt.close.get(1)) * rt.volume.get(0));
  return ema.update(force, n, ema_alpha(n));
}

}  // namespace mivra::indicators
