#include "core/resample.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "pyext/ref.h"

namespace mivra {
namespace {

using pyext::CivilDate;
using pyext::days_from_civil;
using pyext::floor_div;
using pyext::floor_mod;

constexpr int64_t kDay = 86400;

// Bars are read back into Python datetimes, which hold the years 1 to 9999.
constexpr int64_t kFirstDay = days_from_civil(1, 1, 1);
constexpr int64_t kLastDay = days_from_civil(9999, 12, 31);
constexpr int64_t kFirstSec = kFirstDay * kDay;
constexpr int64_t kLastSec = kLastDay * kDay + kDay - 1;

// An upper bound above every time the date-time range can hold.
constexpr DateTime kBeyond{std::numeric_limits<int64_t>::max(), 0};

// acc = OhlcvBar::merge(acc, b), done in place: only the fields that change
// are written, which keeps the fold of a long list at memory speed.
[[gnu::always_inline]] inline void merge_into(OhlcvBar& acc, const OhlcvBar& b) noexcept {
  if (time_before(b.open_time, acc.open_time)) {
    acc.open_time = b.open_time;
    acc.open = b.open;
  }
  if (time_before(acc.close_time, b.close_time)) {
    acc.close_time = b.close_time;
    acc.close = b.close;
  }
  acc.high = std::isnan(acc.high) ? b.high : (b.high > acc.high ? b.high : acc.high);
  acc.low = std::isnan(acc.low) ? b.low : (b.low < acc.low ? b.low : acc.low);
  acc.volume = acc.volume + b.volume;
}

[[noreturn]] void missing_open_time() { pyext::panic("Bar must have an open time"); }

// a - (a mod n) with the remainder taken toward minus infinity, so the result
// never lies after a. |a| stays far below 2^62 for every caller (calendar
// units of the date-time range), so nothing here can overflow; a count beyond
// int64 puts every negative a out of range.
std::optional<int64_t> align_down(int64_t a, uint64_t n) {
  if (n > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
    if (a >= 0) return 0;
    return std::nullopt;
  }
  const int64_t m = static_cast<int64_t>(n);
  return a - floor_mod(a, m);
}

// from + n * unit, or kBeyond when that passes the date-time range. Only used
// for bucket bounds, never stored.
DateTime add_units(int64_t from, uint64_t n, int64_t unit) {
  const uint64_t room = static_cast<uint64_t>(DateTime::kMaxSecs - std::min(from, DateTime::kMaxSecs)) /
                        static_cast<uint64_t>(unit);
  if (n > room) return kBeyond;
  return DateTime{from + static_cast<int64_t>(n) * unit, 0};
}

// The bucket of an open time: its start and the first later instant whose
// bucket start differs. Every open time in [start, next) has this start, so
// consecutive bars only need two comparisons.
struct Bucket {
  DateTime start;
  DateTime next;
};

[[noreturn]] void start_out_of_range(const Timeframe& tf, const DateTime& t) {
  throw ResampleRangeError("Resampled bar time out of range (years 1 to 9999): the " + tf.debug() +
                           " bucket of " + pyext::datetime_debug(t) + " starts before year 1");
}

int64_t checked_day(std::optional<int64_t> day, const Timeframe& tf, const DateTime& t) {
  if (!day || *day < kFirstDay || *day > kLastDay) start_out_of_range(tf, t);
  return *day;
}

int64_t month_start_day(int64_t months_since_1970) {
  return days_from_civil(1970 + floor_div(months_since_1970, 12),
                         static_cast<unsigned>(floor_mod(months_since_1970, 12)) + 1, 1);
}

Bucket bucket_of(const DateTime& t, const Timeframe& tf) {
  const uint64_t n = tf.count;
  const int64_t day = t.days();
  const int64_t sod = t.second_of_day();
  switch (tf.kind) {
    case TfKind::Years: {
      const int64_t year = t.date().year;
      const std::optional<int64_t> off = align_down(year - 1970, n);
      if (!off || *off + 1970 < 1 || *off + 1970 > 9999) start_out_of_range(tf, t);
      const int64_t ys = 1970 + *off;
      const DateTime start{days_from_civil(ys, 1, 1) * kDay, 0};
      const DateTime next = n >= static_cast<uint64_t>(300000 - ys)
                                ? kBeyond
                                : DateTime{days_from_civil(ys + static_cast<int64_t>(n), 1, 1) * kDay, 0};
      return {start, next};
    }
    case TfKind::Months: {
      const CivilDate d = t.date();
      const int64_t k = 12 * (d.year - 1970) + (static_cast<int64_t>(d.month) - 1);
      const std::optional<int64_t> ks = align_down(k, n);
      if (!ks || *ks < 12 * (1 - 1970) || *ks > 12 * (9999 - 1970) + 11) start_out_of_range(tf, t);
      const DateTime start{month_start_day(*ks) * kDay, 0};
      const DateTime next = n >= static_cast<uint64_t>(12 * 300000 - *ks)
                                ? kBeyond
                                : DateTime{month_start_day(*ks + static_cast<int64_t>(n)) * kDay, 0};
      return {start, next};
    }
    case TfKind::Weeks: {
      // Monday of t's week; 1970-01-01 was a Thursday, 1970-01-05 a Monday.
      const int64_t monday = day - floor_mod(day + 3, 7);
      const int64_t week = (monday - 4) / 7;
      const std::optional<int64_t> ws = align_down(week, n);
      // Reject before multiplying: a huge count may push ws far out.
      std::optional<int64_t> start_day;
      if (ws && *ws >= kFirstDay / 7 - 1 && *ws <= kLastDay / 7 + 1) start_day = 4 + 7 * *ws;
      const int64_t sd = checked_day(start_day, tf, t);
      const DateTime start{sd * kDay, 0};
      return {start, add_units(start.secs, n, 7 * kDay)};
    }
    case TfKind::Days: {
      const int64_t sd = checked_day(align_down(day, n), tf, t);
      const DateTime start{sd * kDay, 0};
      return {start, add_units(start.secs, n, kDay)};
    }
    case TfKind::Hours: {
      // Counted from the bar's own midnight: the last bucket of a day ends there.
      const uint64_t h = static_cast<uint64_t>(sod / 3600);
      const uint64_t hs = h - h % n;
      const uint64_t he = n >= 24 - hs ? 24 : hs + n;
      const int64_t midnight = day * kDay;
      return {DateTime{midnight + static_cast<int64_t>(hs) * 3600, 0},
              DateTime{midnight + static_cast<int64_t>(he) * 3600, 0}};
    }
    case TfKind::Minutes: {
      const int64_t hour = t.secs - sod % 3600;
      const uint64_t m = static_cast<uint64_t>(sod / 60 % 60);
      const uint64_t ms = m - m % n;
      const uint64_t me = n >= 60 - ms ? 60 : ms + n;
      return {DateTime{hour + static_cast<int64_t>(ms) * 60, 0}, DateTime{hour + static_cast<int64_t>(me) * 60, 0}};
    }
    case TfKind::Seconds: {
      const int64_t minute = t.secs - sod % 60;
      const uint64_t s = static_cast<uint64_t>(sod % 60);
      const uint64_t ss = s - s % n;
      const uint64_t se = n >= 60 - ss ? 60 : ss + n;
      return {DateTime{minute + static_cast<int64_t>(ss), 0}, DateTime{minute + static_cast<int64_t>(se), 0}};
    }
    default: {
      // Unknown: only equal open times share a bucket.
      const DateTime next = t.nanos == 999'999'999 ? DateTime{t.secs + 1, 0} : DateTime{t.secs, t.nanos + 1};
      return {t, next};
    }
  }
}

}  // namespace

void ohlcv_sort_by_open_time(std::vector<OhlcvBar>& bars, bool ascending) noexcept {
  auto by_open = [ascending](const OhlcvBar& a, const OhlcvBar& b) {
    return ascending ? time_before(a.open_time, b.open_time) : time_before(b.open_time, a.open_time);
  };
  if (std::is_sorted(bars.begin(), bars.end(), by_open)) return;
  // Strictly in the opposite order: every bar comes before its predecessor.
  bool reversed = true;
  for (size_t i = 1; i < bars.size() && reversed; ++i) reversed = by_open(bars[i], bars[i - 1]);
  if (reversed) {
    std::reverse(bars.begin(), bars.end());
  } else {
    std::sort(bars.begin(), bars.end(), by_open);
  }
}

std::vector<OhlcvBar> resample_by_count(const std::vector<OhlcvBar>& bars, uint64_t count) {
  if (count == 0) return bars;
  std::vector<OhlcvBar> out;
  out.reserve(bars.size() / count + (bars.size() % count != 0 ? 1 : 0));
  OhlcvBar acc;
  uint64_t held = 0;
  for (const OhlcvBar& bar : bars) {
    if (held == 0) {
      acc = bar;
    } else {
      merge_into(acc, bar);
    }
    if (++held == count) {
      out.push_back(acc);
      held = 0;
    }
  }
  if (held != 0) out.push_back(acc);
  return out;
}

std::vector<OhlcvBar> resample_by_duration(const std::vector<OhlcvBar>& bars, int64_t span_seconds) {
  std::vector<OhlcvBar> out;
  if (bars.empty()) return out;
  if (!bars.front().open_time) missing_open_time();
  OhlcvBar acc = bars.front();
  // The end depends only on the bucket start, so it is formed once per
  // bucket; it fails only when a further bar needs it.
  DateTime start = *acc.open_time;
  std::optional<DateTime> end = start.plus_seconds(span_seconds);
  for (size_t i = 1; i < bars.size(); ++i) {
    const OhlcvBar& bar = bars[i];
    if (!bar.open_time) missing_open_time();
    if (!end) {
      throw ResampleRangeError("Bucket end out of range: " + pyext::datetime_debug(start) + " plus " +
                               std::to_string(span_seconds) + " seconds");
    }
    if (*bar.open_time < *end) {
      merge_into(acc, bar);
    } else {
      out.push_back(acc);
      acc = bar;
      start = *bar.open_time;
      end = start.plus_seconds(span_seconds);
    }
  }
  out.push_back(acc);
  return out;
}

void resample_bucket_end(OhlcvBar& bar, const Timeframe& timeframe) {
  if (!bar.open_time) return;
  const DateTime open = *bar.open_time;
  DateTime close;
  if (timeframe.kind == TfKind::Days) {
    close = add_units(open.secs, timeframe.count, kDay);
    close.nanos = open.nanos;
  } else if (timeframe.kind == TfKind::Hours) {
    // A bucket closes at the latest when the next day's first bucket opens.
    DateTime end = add_units(open.secs, timeframe.count, 3600);
    end.nanos = open.nanos;
    close = std::min(end, DateTime{(open.days() + 1) * kDay, 0});
  } else {
    return;
  }
  if (close.secs < kFirstSec || close.secs > kLastSec) {
    throw ResampleRangeError("Resampled bar time out of range (years 1 to 9999): the " + timeframe.debug() +
                             " bucket opening " + pyext::datetime_debug(open) + " closes after year 9999");
  }
  bar.close_time = close;
}

namespace {

// The aligned fold. Calendar buckets start and end on whole seconds, so for
// them an open time lies in [start, next) exactly when its whole seconds do.
template <bool kWholeSeconds>
void fold_aligned(const std::vector<OhlcvBar>& bars, const Timeframe& timeframe, std::vector<OhlcvBar>& out) {
  auto within = [](const DateTime& t, const Bucket& b) {
    if constexpr (kWholeSeconds) {
      return t.secs >= b.start.secs && t.secs < b.next.secs;
    } else {
      return b.start <= t && t < b.next;
    }
  };
  if (!bars.front().open_time) missing_open_time();
  Bucket bucket = bucket_of(*bars.front().open_time, timeframe);
  OhlcvBar acc = bars.front();
  acc.open_time = bucket.start;
  for (size_t i = 1; i < bars.size(); ++i) {
    const OhlcvBar& bar = bars[i];
    if (!bar.open_time) missing_open_time();
    if (within(*bar.open_time, bucket)) {
      merge_into(acc, bar);
      continue;
    }
    bucket = bucket_of(*bar.open_time, timeframe);
    resample_bucket_end(acc, timeframe);
    out.push_back(acc);
    acc = bar;
    acc.open_time = bucket.start;
  }
  resample_bucket_end(acc, timeframe);
  out.push_back(acc);
}

}  // namespace

std::vector<OhlcvBar> resample_aligned_utc(const std::vector<OhlcvBar>& bars, const Timeframe& timeframe) {
  std::vector<OhlcvBar> out;
  if (bars.empty()) return out;
  if (timeframe.kind == TfKind::Unknown) {
    fold_aligned<false>(bars, timeframe, out);
    return out;
  }
  if (timeframe.count == 0) {
    throw ResampleCountError("Cannot align buckets to " + timeframe.debug() + ": the count must be at least 1");
  }
  fold_aligned<true>(bars, timeframe, out);
  return out;
}

std::vector<OhlcvBar> resample_bars(const std::vector<OhlcvBar>& bars, const Timeframe& timeframe,
                                    bool align_utc) {
  switch (timeframe.kind) {
    case TfKind::Ticks:
    case TfKind::Ranges:
      return resample_by_count(bars, timeframe.count);
    default:
      break;
  }
  if (align_utc) return resample_aligned_utc(bars, timeframe);
  return resample_by_duration(bars, timeframe.duration_seconds());
}

}  // namespace mivra
