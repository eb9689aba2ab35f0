// The building blocks declared in shared_steps.h.
#include "indicators/builtins/shared_steps.h"

#include <algorithm>
#include <cmath>

namespace mivra::indicators {
namespace {

// Deviations within this fraction of the mean are values equal to it up to
// the rounding of the rolling sum: they count as exactly zero. Relative, so
// that the rule means the same at every price scale; at a mean of 0 only an
// exact 0 counts.
constexpr double kZeroDeviation = 1e-10;

// The mean of the last `length` values when the window can be scanned: a
// length of at least 1, an open gate (so a number) and the whole window
// held by the series. NaN otherwise.
double window_mean(double windowed_sum, const Series<double>& src, int64_t length) {
  if (length < 1 || static_cast<uint64_t>(length) > src.size()) return kNaN;
  return windowed_sum / static_cast<double>(length);
}

// Scan of a highest/lowest window; `better(candidate, best)` says whether a
// candidate replaces the best so far, and is false for a NaN best, so a NaN
// newest value stays the answer at offset 0.
template <class Better>
std::optional<WindowExtreme> extreme_window(BarCounter& gate, const Series<double>& src, int64_t length,
                                            Better better) {
  gate.count += 1;
  if (!gate.open(length)) return std::nullopt;
  const double current = src.get(0);
  WindowExtreme best{current, 0};
  if (length <= 0) {
    // Only the value before takes part, tried before the current one so
    // that a tie stays on the current bar.
    const double previous = src.get(1);
    if (!std::isnan(previous) && better(previous, best.value)) best = {previous, 1};
    if (better(current, best.value)) best = {current, 0};
    return best;
  }
  // Newer to older: with >= (<=) a tie moves the answer to the older bar.
  // The scan ends at the oldest element held, whatever the length.
  const int64_t end = static_cast<int64_t>(std::min(static_cast<uint64_t>(length), src.size()));
  for (int64_t k = 1; k < end; ++k) {
    const double v = src.get(k);
    if (!std::isnan(v) && better(v, best.value)) best = {v, k};
  }
  return best;
}

}  // namespace

double dev_step(SumState& state, const Series<double>& src, int64_t length) {
  const double mean = window_mean(state.update(src, length), src, length);
  if (std::isnan(mean)) return kNaN;
  double total = 0.0;
  for (int64_t k = 0; k < length; ++k) total += std::fabs(src.get(k) - mean);
  return total / static_cast<double>(length);
}

double stdev_step(SumState& state, const Series<double>& src, std::optional<int64_t> length,
                  std::optional<bool> biased) {
  // Without a length the record still sees the value, over a window of 0.
  const double windowed = state.update(src, length.value_or(0));
  if (!length) return kNaN;
  const int64_t n = *length;
  const double mean = window_mean(windowed, src, n);
  if (std::isnan(mean)) return kNaN;
  double squares = 0.0;
  for (int64_t k = 0; k < n; ++k) {
    const double d = src.get(k) - mean;
    if (std::isnan(d)) return kNaN;
    const double term = std::fabs(d) <= kZeroDeviation * std::fabs(mean) ? 0.0 : d;
    squares += term * term;
  }
  // n >= 1 here, so n - 1 cannot overflow; n = 1 unbiased is 0 / 0.
  const double divisor = biased.value_or(true) ? static_cast<double>(n) : static_cast<double>(n - 1);
  return std::sqrt(squares / divisor);
}

double true_range(const Series<double>& high, const Series<double>& low, const Series<double>& close,
                  bool handle_na) {
  const double h = high.get(0);
  const double l = low.get(0);
  const double prev_close = close.get(1);
  // A missing previous bar reads as NaN too.
  if (std::isnan(high.get(1)) || std::isnan(low.get(1)) || std::isnan(prev_close)) {
    return handle_na ? h - l : kNaN;
  }
  if (std::isnan(h) || std::isnan(l)) return kNaN;
  return std::max(std::max(h - l, std::fabs(h - prev_close)), std::fabs(l - prev_close));
}

double atr_step(AtrState& state, std::optional<int64_t> length, const Series<double>& high,
                const Series<double>& low, const Series<double>& close) {
  state.tr.push(true_range(high, low, close, true));
  if (!length) {
    // The average still counts the call and its seed sees the value over a
    // window of 0, but there is no result, and that NaN is what the next
    // call recurses from: the seed path's held sum over a length of 0 would
    // be an infinity, and a recursion from it never ends.
    state.avg.update(state.tr, 0, kNaN);
    state.avg.prev = kNaN;
    return kNaN;
  }
  const int64_t n = *length;
  return state.avg.update(state.tr, n, 1.0 / static_cast<double>(n));
}

double rsi_step(RsiState& state, const Series<double>& src, std::optional<int64_t> length) {
  const int64_t n = length.value_or(14);
  const double x = src.get(0);
  const double prev = src.get(1);
  double gain = kNaN;
  double loss = kNaN;
  if (!std::isnan(x) && !std::isnan(prev)) {
    const double up = x - prev;
    const double down = prev - x;
    gain = up >= 0.0 ? up : 0.0;
    loss = down >= 0.0 ? down : 0.0;
  }
  state.gains.push(gain);
  state.losses.push(loss);
  const double alpha = 1.0 / static_cast<double>(n);
  const double up = state.gain_avg.update(state.gains, n, alpha);
  const double down = state.loss_avg.update(state.losses, n, alpha);
  // No guard: only gains gives 100, only losses 0, neither NaN.
  const double rs = up / down;
  return 100.0 - 100.0 / (1.0 + rs);
}

std::optional<WindowExtreme> highest_window(BarCounter& gate, const Series<double>& src, int64_t length) {
  return extreme_window(gate, src, length, [](double v, double best) { return v >= best; });
}

std::optional<WindowExtreme> lowest_window(BarCounter& gate, const Series<double>& src, int64_t length) {
  return extreme_window(gate, src, length, [](double v, double best) { return v <= best; });
}

double rate_of_change(const Series<double>& src, int64_t length) {
  // A negative length reads past the oldest element: NaN.
  const double past = src.get(length);
  return (100.0 * (src.get(0) - past)) / past;
}

}  // namespace mivra::indicators
