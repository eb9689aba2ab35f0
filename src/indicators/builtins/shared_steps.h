// Building blocks of the built-in series functions that the composite
// indicators call on records of their own: the mean absolute deviation, the
// standard deviation, the true range and its running average, the relative
// strength index, the highest/lowest window and the rate of change.
//
// Each works on a series whose newest element is the current evaluation's
// value (the caller has appended it) and on a record the caller owns; each
// call updates that record once. None allocates besides the one element that
// atr_step and rsi_step append to their record's series and the growth of a
// window's queue up to the window's size, and none reads an element the
// series does not hold, whatever the length.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>

#include "indicators/runtime/series.h"

namespace mivra::indicators {

// Mean absolute deviation of the last `length` values around their mean,
// the mean coming from `state` (a rolling sum the call updates). NaN while
// fewer than `length` non-NaN values were seen, for a length below 1, and
// when a value in the window or the mean is NaN.
double dev_step(SumState& state, const Series<double>& src, int64_t length);

// Standard deviation of the last `length` values around the mean kept in
// `state`; the divisor is `length`, or `length` - 1 when `biased` is false.
// Deviations within 1e-10 times the mean count as zero, so a window of
// values equal up to rounding gives exactly 0 at any scale. NaN without a
// length, for a length below 1, while fewer than `length` non-NaN values
// were seen, and when a value in the window or the mean is NaN.
double stdev_step(SumState& state, const Series<double>& src, std::optional<int64_t> length, bool biased);

// True range of the newest bar of the three series. When the previous bar is
// missing or has a NaN high, low or close, the range is high - low if
// `handle_na`, NaN otherwise.
double true_range(const Series<double>& high, const Series<double>& low, const Series<double>& close,
                  bool handle_na);

// Average true range: the running moving average (alpha 1 / length) of the
// true ranges, seeded by their simple average.
struct AtrState {
  EmaState avg;
  Series<double> tr;  // one true range per call
  AlphaOf<rma_alpha> alpha;

  // A record only ever stepped with a length of 1, whose average reads its
  // true ranges one call back at most.
  static AtrState of_length_one() { return {EmaState{}, Series<double>::bounded(2), {}}; }
};

// Appends the newest bar's true range (high - low when the previous bar is
// missing or incomplete) to state.tr and returns its average; NaN on every
// call without a length.
double atr_step(AtrState& state, std::optional<int64_t> length, const Series<double>& high,
                const Series<double>& low, const Series<double>& close);

// Relative strength index: running averages (alpha 1 / length) of the gains
// and the losses between consecutive values.
struct RsiState {
  EmaState gain_avg;
  EmaState loss_avg;
  Series<double> gains;   // one per call
  Series<double> losses;  // one per call
  AlphaOf<rma_alpha> alpha;
};

// `v >= 0.0 ? v : 0.0` (so -0.0 stays -0.0, NaN gives 0.0) by a mask
// instead of a branch: the sign of a change is a coin toss, which a branch
// would guess wrong every other bar.
inline double at_least_zero_or_zero(double v) noexcept {
  uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  bits &= -static_cast<uint64_t>(v >= 0.0);
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

// Appends the newest gain and loss of `src` to `state` and returns
// 100 - 100 / (1 + average gain / average loss). Inline: it is a few
// lines around the two averages, on the path of every bar of three classes.
inline double rsi_step(RsiState& state, const Series<double>& src, int64_t n) {
  const double x = src.get(0);
  const double prev = src.get(1);
  double gain = kNaN;
  double loss = kNaN;
  if (!std::isnan(x) && !std::isnan(prev)) {
    gain = at_least_zero_or_zero(x - prev);
    loss = at_least_zero_or_zero(prev - x);
  }
  state.gains.push(gain);
  state.losses.push(loss);
  const double alpha = state.alpha(n);
  const double up = state.gain_avg.update(state.gains, n, alpha);
  const double down = state.loss_avg.update(state.losses, n, alpha);
  // No guard: only gains gives 100, only losses 0, neither NaN.
  const double rs = up / down;
  return 100.0 - 100.0 / (1.0 + rs);
}

// The best value of a highest/lowest window and how many evaluations back
// it lies (0 = the newest).
struct WindowExtreme {
  double value;
  int64_t offset;
};

// The record of a highest (kHighest) or lowest window over a series that
// gains one element per call: `gate` counts the calls, and a queue holds
// the candidates of the last window, oldest first, each a (series index,
// value) pair. A value leaves the queue when it leaves the window or when a
// newer one beats it (a newer equal value does not: ties go to the older
// bar), so the front is the answer and each value is queued and dropped at
// most once: constant time per call, amortised. NaN values are never queued.
//
// The queue follows one length; another length rebuilds it from the series,
// reading at most that window, which is what a scan would read. It holds at
// most one entry per element of the window, in a ring that grows by doubling
// (in steady state a call allocates nothing), and nothing until the window is
// first ready, so a window that never fills costs no memory.
template <bool kHighest>
class ExtremeWindow {
 public:
  // Highest (lowest) of the last `length` values of `src`, whose newest
  // element is this call's value: nothing (nullopt) until `gate` has seen
  // `length` calls. NaN values are passed over, ties go to the older value,
  // and a NaN newest value gives {NaN, 0}. A length of 0 or below compares
  // the newest value with the one before only.
  //
  // The usual call (one new element since the last, the same length) runs
  // inline: the gate was open for this length on the last call, so it is
  // now, every entry lay in the window then, and at most the oldest, the
  // front, leaves it now.
  [[gnu::always_inline]] std::optional<WindowExtreme> step(const Series<double>& src, int64_t length) {
    const uint64_t n = src.size();
    if (length != length_ || seen_ + 1 != n || length <= 0) [[unlikely]] return rebuild_step(src, length);
    gate.count += 1;
    seen_ = n;
    const double current = src.get(0);
    // A NaN is not queued: it stays the answer at offset 0 (a comparison
    // with it never succeeds).
    if (!std::isnan(current)) push_back(n - 1, current);
    if (head_ != tail_ && n - 1 - ring_[head_ & mask_].index >= static_cast<uint64_t>(length)) ++head_;
    if (std::isnan(current)) return WindowExtreme{current, 0};
    const Entry& front = ring_[head_ & mask_];
    return WindowExtreme{front.value, static_cast<int64_t>(n - 1 - front.index)};
  }

  BarCounter gate;

 private:
  struct Entry {
    uint64_t index;  // in the series, counted from its oldest element
    double value;
  };
  // step() for any other call.
  [[gnu::noinline]] std::optional<WindowExtreme> rebuild_step(const Series<double>& src, int64_t length);
  // Brings the queue up to the newest element of `src` for `length` >= 1,
  // from any state.
  void follow(const Series<double>& src, int64_t length);
  // Queues a value, dropping the entries it strictly beats: an equal older
  // one stays ahead of it. The ends are kept in locals, so that the loop
  // stores nothing.
  [[gnu::always_inline]] void push_back(uint64_t index, double value) {
    const Entry* ring = ring_.get();
    const uint64_t head = head_;
    uint64_t tail = tail_;
    while (head != tail && (kHighest ? value > ring[(tail - 1) & mask_].value : value < ring[(tail - 1) & mask_].value)) {
      --tail;
    }
    tail_ = tail;
    if (ring_ == nullptr || tail - head > mask_) [[unlikely]] grow();
    ring_[tail_ & mask_] = {index, value};
    ++tail_;
  }
  [[gnu::noinline]] void grow();

  std::unique_ptr<Entry[]> ring_;
  uint64_t mask_ = 0;  // capacity - 1; the capacity is 0 or a power of 2
  uint64_t head_ = 0;  // position of the oldest entry; entry p at p & mask_
  uint64_t tail_ = 0;  // one past the newest entry
  uint64_t seen_ = 0;  // series elements the queue has taken in
  int64_t length_ = 0;  // the length it follows; 0: none yet
};

using HighestWindow = ExtremeWindow<true>;
using LowestWindow = ExtremeWindow<false>;

// Rate of change in percent between the newest value and the one `length`
// evaluations back: (100 * (x - p)) / p, NaN while that value is not held
// or for a negative length.
inline double rate_of_change(const Series<double>& src, int64_t length) {
  // A negative length reads past the oldest element: NaN.
  const double past = src.get(length);
  return (100.0 * (src.get(0) - past)) / past;
}

}  // namespace mivra::indicators
