// Sorting bars by open time and combining consecutive bars into coarser ones.
//
// Every routine reads the bars in stored order in a single pass and folds each
// bucket into one bar with OhlcvBar::merge; nothing is allocated per bar
// beyond the output list.
#pragma once

#include <cstdint>
#include <vector>

#include "base/error.h"

#include "core/ohlcv_bar.h"
#include "core/timeframe.h"

namespace mivra {

// Aligned buckets cannot be cut for a timeframe whose count is 0 (ValueError).
class ResampleCountError : public base::ValueError {
 public:
  using base::ValueError::ValueError;
};

// A bucket time that the date-time range (or, for stored bar times, Python's
// years 1 to 9999) cannot hold (OverflowError).
class ResampleRangeError : public base::RangeError {
 public:
  using base::RangeError::RangeError;
};

// Orders the bars by open time in place (absent times first when ascending,
// last when descending). A list already in the requested order is left as it
// is; one strictly in the opposite order is reversed. Not stable otherwise.
void ohlcv_sort_by_open_time(std::vector<OhlcvBar>& bars, bool ascending) noexcept;

// Buckets of `count` consecutive bars (the last one may be shorter); a count
// of 0 copies the bars.
std::vector<OhlcvBar> resample_by_count(const std::vector<OhlcvBar>& bars, uint64_t count);

// Buckets covering [start, start + span) from the open time of each bucket's
// first bar. Panics "Bar must have an open time" for a bar without one.
std::vector<OhlcvBar> resample_by_duration(const std::vector<OhlcvBar>& bars, int64_t span_seconds);

// Buckets aligned to the UTC calendar for the timeframe's kind and count.
std::vector<OhlcvBar> resample_aligned_utc(const std::vector<OhlcvBar>& bars, const Timeframe& timeframe);

// Finishes the bar of a closed aligned bucket: for Days(n) the close time is
// the open time plus n days; for Hours(n) the earlier of open time plus n
// hours and the next midnight. Other kinds leave the bar as it is.
void resample_bucket_end(OhlcvBar& bar, const Timeframe& timeframe);

// Chooses the mode: by count for Ticks and Ranges, aligned to the UTC calendar
// when `align_utc` is set, else by duration (which panics "Unknown timeframe"
// for Unknown before any bar is read).
std::vector<OhlcvBar> resample_bars(const std::vector<OhlcvBar>& bars, const Timeframe& timeframe,
                                    bool align_utc);

}  // namespace mivra
