#include "indicators/builtins/moving_averages.h"

#include <cmath>

namespace mivra::indicators {

namespace {

// The weighted sum over the newest `length` values; Int holds L * L exactly.
template <class Int>
double weighted(const Series<double>& s, int64_t length) {
  const double* block = s.newest_block(static_cast<uint64_t>(length));
  const Int l = length;
  double weight_sum = 0.0;
  double sum = 0.0;
  for (int64_t i = 0; i < length; ++i) {
    const double x = block != nullptr ? block[length - 1 - i] : s.get(i);
    if (std::isnan(x)) return kNaN;  // NaN for good from here on
    const double w = static_cast<double>(l * l - i * l);
    weight_sum = weight_sum + w;
    sum = sum + w * x;
  }
  return sum / weight_sum;
}

}  // namespace

double wma_of(const Series<double>& s, int64_t length) {
  // A window reaching past the oldest element meets a missing value: the
  // result is NaN without walking it, whatever the length.
  if (length < 1 || static_cast<uint64_t>(length) > s.size()) return kNaN;
  // Past 3037000499, L * L leaves the 64-bit range: the weights are then
  // formed in 128 bits, exact, and round to the same doubles.
  if (length <= 3037000499) return weighted<int64_t>(s, length);
  return weighted<__int128>(s, length);
}

double wma_slice(const Series<double>& s, std::optional<int64_t> length) {
  return length ? wma_of(s, *length) : kNaN;
}

double swma_of(const Series<double>& s) {
  const double x0 = s.get(0), x1 = s.get(1), x2 = s.get(2), x3 = s.get(3);
  return ((x3 / 6.0 + (x2 + x2) / 6.0) + (x1 + x1) / 6.0) + x0 / 6.0;
}

double Sma::step(RuntimeCtx&, double x, IntOr<kDefaultLength> length) {
  src.push(x);
  const int64_t l = length;
  return sma_of(sum.update(src, l), l);
}

double Ema::step(RuntimeCtx&, double x, IntOr<kDefaultLength> length) {
  src.push(x);
  const int64_t l = length;
  return ema.update(src, l, alpha(l));
}

double Rma::step(RuntimeCtx&, double x, IntOr<kDefaultLength> length) {
  src.push(x);
  const int64_t l = length;
  return rma.update(src, l, alpha(l));
}

double Wma::step(RuntimeCtx&, double x, IntOr<kDefaultLength> length) {
  src.push(x);
  return wma_of(src, length);
}

double Lwma::step(RuntimeCtx&, double x, IntOr<kDefaultLength> length) {
  src.push(x);
  return wma_slice(src, length.value);
}

double Hma::step(RuntimeCtx&, double x, IntOr<kDefaultLength> length) {
  src.push(x);
  diff.advance();
  const int64_t l = length;
  const double lf = static_cast<double>(l);
  const int64_t half = saturating_i64(0.5 * lf);
  const double a = wma_of(src, half);
  const double b = wma_slice(src, l);
  diff.set((a + a) - b);
  const double root = std::sqrt(lf);
  const std::optional<int64_t> k = std::isnan(root) ? std::nullopt : std::optional(saturating_i64(root));
  return wma_slice(diff, k);
}

double Vwma::step(RuntimeCtx& rt, double x, IntOr<kDefaultLength> length) {
  src.push(x);
  src_volume.push(src.get(0) * rt.volume.get(0));
  const int64_t l = length;
  const double a = sma_of(src_volume_sum.update(src_volume, l), l);
  const double b = sma_of(volume_sum.update(rt.volume, l), l);
  return a / b;
}

double Swma::step(RuntimeCtx&, double x) {
  src.push(x);
  return swma_of(src);
}

}  // namespace mivra::indicators
