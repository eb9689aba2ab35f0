// The building blocks declared in shared_steps.h.
#include "indicators/builtins/shared_steps.h"

#include <algorithm>
#include <cmath>
#include <utility>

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

// Whether `v` takes the place of `best`: greater or equal (highest), less
// or equal (lowest). False when either is NaN.
template <bool kHighest>
bool beats(double v, double best) {
  return kHighest ? v >= best : v <= best;
}

// Runs `body(at)` with `at(k)` reading the element k evaluations back of the
// newest `count`, which the series holds: straight from memory when they lie
// in one block, through Series::get otherwise (a ring). The window loops
// below read every element once, so the block saves a bounds test and an
// index computation per element; the values and their order are the same.
template <class Body>
[[gnu::always_inline]] inline double over_window(const Series<double>& src, int64_t count, Body&& body) {
  if (const double* block = src.newest_block(static_cast<uint64_t>(count))) {
    const double* newest = block + (count - 1);
    return body([newest](int64_t k) { return newest[-k]; });
  }
  return body([&src](int64_t k) { return src.get(k); });
}

}  // namespace

double dev_step(SumState& state, const Series<double>& src, int64_t length) {
  const double mean = window_mean(state.update(src, length), src, length);
  if (std::isnan(mean)) return kNaN;
  const double total = over_window(src, length, [&](auto at) {
    double sum = 0.0;
    for (int64_t k = 0; k < length; ++k) sum += std::fabs(at(k) - mean);
    return sum;
  });
  return total / static_cast<double>(length);
}

double stdev_step(SumState& state, const Series<double>& src, std::optional<int64_t> length, bool biased) {
  // Without a length the record still sees the value, over a window of 0.
  const double windowed = state.update(src, length.value_or(0));
  if (!length) return kNaN;
  const int64_t n = *length;
  const double mean = window_mean(windowed, src, n);
  if (std::isnan(mean)) return kNaN;
  const double zero_below = kZeroDeviation * std::fabs(mean);
  const double squares = over_window(src, n, [&](auto at) {
    double sum = 0.0;
    for (int64_t k = 0; k < n; ++k) {
      const double d = at(k) - mean;
      if (std::isnan(d)) return kNaN;
      const double term = std::fabs(d) <= zero_below ? 0.0 : d;
      sum += term * term;
    }
    return sum;
  });
  if (std::isnan(squares)) return kNaN;  // a NaN in the window
  // n >= 1 here, so n - 1 cannot overflow; n = 1 unbiased is 0 / 0.
  const double divisor = biased ? static_cast<double>(n) : static_cast<double>(n - 1);
  return std::sqrt(squares / divisor);
}

namespace {

// true_range, forced inline into the average true range's step, which runs
// it on every bar.
[[gnu::always_inline]] inline double range_of(const Series<double>& high, const Series<double>& low,
                                              const Series<double>& close, bool handle_na) {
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

}  // namespace

double true_range(const Series<double>& high, const Series<double>& low, const Series<double>& close,
                  bool handle_na) {
  return range_of(high, low, close, handle_na);
}

double atr_step(AtrState& state, std::optional<int64_t> length, const Series<double>& high,
                const Series<double>& low, const Series<double>& close) {
  state.tr.push(range_of(high, low, close, true));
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
  return state.avg.update(state.tr, n, state.alpha(n));
}

template <bool kHighest>
std::optional<WindowExtreme> ExtremeWindow<kHighest>::rebuild_step(const Series<double>& src, int64_t length) {
  gate.count += 1;
  if (!gate.open(length)) return std::nullopt;
  const double current = src.get(0);
  if (length <= 0) {
    // Only the value before takes part, tried before the current one so
    // that a tie stays on the current bar.
    WindowExtreme best{current, 0};
    const double previous = src.get(1);
    if (!std::isnan(previous) && beats<kHighest>(previous, best.value)) best = {previous, 1};
    if (beats<kHighest>(current, best.value)) best = {current, 0};
    return best;
  }
  follow(src, length);
  // A comparison with a NaN never succeeds, so a NaN current value stays the
  // answer at offset 0; otherwise it is queued and the front is a number.
  if (std::isnan(current)) return WindowExtreme{current, 0};
  const Entry& front = ring_[head_ & mask_];
  return WindowExtreme{front.value, static_cast<int64_t>(src.size() - 1 - front.index)};
}

template <bool kHighest>
void ExtremeWindow<kHighest>::follow(const Series<double>& src, int64_t length) {
  const uint64_t n = src.size();
  const uint64_t window = static_cast<uint64_t>(length);
  if (length != length_) [[unlikely]] {
    // Rebuilt from the series; a ring far larger than the new window goes.
    if (mask_ >= 64 && mask_ / 4 > std::min(window, n)) {
      ring_.reset();
      mask_ = 0;
    }
    head_ = tail_ = seen_ = 0;
    length_ = length;
  }
  // Elements older than the window are not taken in; the window ends at the
  // oldest element held.
  uint64_t i = n - seen_ > window ? n - window : seen_;
  for (; i < n; ++i) {
    const double v = src.get(static_cast<int64_t>(n - 1 - i));
    if (!std::isnan(v)) push_back(i, v);
  }
  seen_ = n;
  while (head_ != tail_ && n - 1 - ring_[head_ & mask_].index >= window) ++head_;
}

template <bool kHighest>
void ExtremeWindow<kHighest>::grow() {
  const uint64_t count = tail_ - head_;
  const uint64_t cap = ring_ == nullptr ? 8 : 2 * (mask_ + 1);
  auto fresh = std::make_unique_for_overwrite<Entry[]>(cap);
  for (uint64_t k = 0; k < count; ++k) fresh[k] = ring_[(head_ + k) & mask_];
  ring_ = std::move(fresh);
  mask_ = cap - 1;
  head_ = 0;
  tail_ = count;
}

template class ExtremeWindow<true>;
template class ExtremeWindow<false>;

}  // namespace mivra::indicators
