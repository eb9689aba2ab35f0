// Building blocks of the built-in series functions that the composite
// indicators call on records of their own: the mean absolute deviation, the
// standard deviation, the true range and its running average, the relative
// strength index, the highest/lowest window and the rate of change.
//
// Each works on a series whose newest element is the current evaluation's
// value (the caller has appended it) and on a record the caller owns; each
// call updates that record once. None allocates besides the one element that
// atr_step and rsi_step append to their record's series, and none reads an
// element the series does not hold, whatever the length.
#pragma once

#include <cstdint>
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
// values equal up to rounding gives exactly 0 at any scale. NaN without a length, for a length below
// 1, while fewer than `length` non-NaN values were seen, and when a value in
// the window or the mean is NaN.
double stdev_step(SumState& state, const Series<double>& src, std::optional<int64_t> length,
                  std::optional<bool> biased);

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
};

// Appends the newest gain and loss of `src` to `state` and returns
// 100 - 100 / (1 + average gain / average loss); length 14 when not given.
double rsi_step(RsiState& state, const Series<double>& src, std::optional<int64_t> length);

// The best value of a highest/lowest window and how many evaluations back
// it lies (0 = the newest).
struct WindowExtreme {
  double value;
  int64_t offset;
};

// Highest (lowest) of the last `length` values of `src`. `gate` counts the
// calls: nothing (nullopt) until it has seen `length` of them. NaN values
// are passed over, ties go to the older value, and a NaN newest value gives
// {NaN, 0}. A length of 0 or below compares the newest value with the one
// before only.
std::optional<WindowExtreme> highest_window(BarCounter& gate, const Series<double>& src, int64_t length);
std::optional<WindowExtreme> lowest_window(BarCounter& gate, const Series<double>& src, int64_t length);

// Rate of change in percent between the newest value and the one `length`
// evaluations back: (100 * (x - p)) / p, NaN while that value is not held
// or for a negative length.
double rate_of_change(const Series<double>& src, int64_t length);

}  // namespace mivra::indicators
