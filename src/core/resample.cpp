#include "core/resample.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "base/error.h"

namespace mivra {
namespace {

using base::CivilDate;
using base::days_from_civil;
using base::floor_div;
using base::floor_mod;

constexpr int64_t kDay = 86400;

// Bars are read back into Python datetimes, which hold the years 1 to 9999.
constexpr int64_t kFirstDay = days_from_civil(1, 1, 1);
constexpr int64_t kLastDay = days_from_civil(9999, 12, 31);
constexpr int64_t kFirstSec = kFirstDay * kDay;
constexpr int64_t kLastSec = kLastDay * kDay + kDay - 1;

// An upper bound above every time the date-time range can hold.
constexpr DateTime kBeyond{std::numeric_limits<int64_t>::max()};
// January 1 of this year is the first instant past the date-time range; a
// bucket bound at or beyond it is kBeyond (computing it would overflow).
constexpr int64_t kEndYear = 262143;
static_assert(days_from_civil(kEndYear, 1, 1) * kDay == DateTime::kMaxSecs + 1);

// Folds stream through memory; a hint a few cache lines ahead keeps more
// loads in flight than the hardware prefetcher alone. Formed as an integer,
// since the address may lie past the end of the bars (a prefetch never faults).
[[gnu::always_inline]] inline void prefetch_ahead(const OhlcvBar* p) noexcept {
  __builtin_prefetch(reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(p) + 24 * sizeof(OhlcvBar)));
}

[[noreturn]] void missing_open_time() { base::panic("Bar must have an open time"); }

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
  return DateTime::at(from + static_cast<int64_t>(n) * unit);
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
                           " bucket of " + base::datetime_debug(t) + " starts before year 1");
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
      const DateTime start = DateTime::at(days_from_civil(ys, 1, 1) * kDay);
      const DateTime next = n >= static_cast<uint64_t>(kEndYear - ys)
                                ? kBeyond
                                : DateTime::at(days_from_civil(ys + static_cast<int64_t>(n), 1, 1) * kDay);
      return {start, next};
    }
    case TfKind::Months: {
      const CivilDate d = t.date();
      const int64_t k = 12 * (d.year - 1970) + (static_cast<int64_t>(d.month) - 1);
      const std::optional<int64_t> ks = align_down(k, n);
      if (!ks || *ks < 12 * (1 - 1970) || *ks > 12 * (9999 - 1970) + 11) start_out_of_range(tf, t);
      const DateTime start = DateTime::at(month_start_day(*ks) * kDay);
      const DateTime next = n >= static_cast<uint64_t>(12 * (kEndYear - 1970) - *ks)
                                ? kBeyond
                                : DateTime::at(month_start_day(*ks + static_cast<int64_t>(n)) * kDay);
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
      const DateTime start = DateTime::at(sd * kDay);
      return {start, add_units(start.secs(), n, 7 * kDay)};
    }
    case TfKind::Days: {
      const int64_t sd = checked_day(align_down(day, n), tf, t);
      const DateTime start = DateTime::at(sd * kDay);
      return {start, add_units(start.secs(), n, kDay)};
    }
    case TfKind::Hours: {
      // Counted from the bar's own midnight: the last bucket of a day ends there.
      const uint64_t h = static_cast<uint64_t>(sod / 3600);
      const uint64_t hs = h - h % n;
      const uint64_t he = n >= 24 - hs ? 24 : hs + n;
      const int64_t midnight = day * kDay;
      return {DateTime::at(midnight + static_cast<int64_t>(hs) * 3600),
              DateTime::at(midnight + static_cast<int64_t>(he) * 3600)};
    }
    case TfKind::Minutes: {
      const int64_t hour = t.secs() - sod % 3600;
      const uint64_t m = static_cast<uint64_t>(sod / 60 % 60);
      const uint64_t ms = m - m % n;
      const uint64_t me = n >= 60 - ms ? 60 : ms + n;
      return {DateTime::at(hour + static_cast<int64_t>(ms) * 60), DateTime::at(hour + static_cast<int64_t>(me) * 60)};
    }
    case TfKind::Seconds: {
      const int64_t minute = t.secs() - sod % 60;
      const uint64_t s = static_cast<uint64_t>(sod % 60);
      const uint64_t ss = s - s % n;
      const uint64_t se = n >= 60 - ss ? 60 : ss + n;
      return {DateTime::at(minute + static_cast<int64_t>(ss)), DateTime::at(minute + static_cast<int64_t>(se))};
    }
    default: {
      // Unknown: only equal open times share a bucket.
      const DateTime next{t.us + 1};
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
  const OhlcvBar* p = bars.data();
  const OhlcvBar* const end = p + bars.size();
  while (p != end) {
    const uint64_t room = static_cast<uint64_t>(end - p);
    const OhlcvBar* const stop = p + (count < room ? count : room);
    BarFold acc(*p);
    for (++p; p != stop; ++p) {
      prefetch_ahead(p);
      acc.add(*p);
    }
    out.push_back(acc.bar());
  }
  return out;
}

std::vector<OhlcvBar> resample_by_duration(const std::vector<OhlcvBar>& bars, int64_t span_seconds) {
  std::vector<OhlcvBar> out;
  const OhlcvBar* p = bars.data();
  const OhlcvBar* const end = p + bars.size();
  while (p != end) {
    if (!p->open_time) missing_open_time();
    // A bucket spans [start, start + span) from its first bar's open time.
    const DateTime start = *p->open_time;
    const std::optional<DateTime> bucket_end = start.plus_seconds(span_seconds);
    BarFold acc(*p);
    for (++p; p != end; ++p) {
      prefetch_ahead(p);
      const OptTime t = p->open_time;
      if (!t) missing_open_time();
      if (!bucket_end) {
        throw ResampleRangeError("Bucket end out of range: " + base::datetime_debug(start) + " plus " +
                                 std::to_string(span_seconds) + " seconds");
      }
      if (!(*t < *bucket_end)) break;
      acc.add(*p);
    }
    out.push_back(acc.bar());
  }
  return out;
}

void resample_bucket_end(OhlcvBar& bar, const Timeframe& timeframe) {
  if (!bar.open_time) return;
  const DateTime open = *bar.open_time;
  DateTime close;
  if (timeframe.kind == TfKind::Days) {
    close = add_units(open.secs(), timeframe.count, kDay);
    if (close != kBeyond) close.us += open.micros();
  } else if (timeframe.kind == TfKind::Hours) {
    // A bucket closes at the latest when the next day's first bucket opens.
    DateTime end = add_units(open.secs(), timeframe.count, 3600);
    if (end != kBeyond) end.us += open.micros();
    close = std::min(end, DateTime::at((open.days() + 1) * kDay));
  } else {
    return;
  }
  if (close.secs() < kFirstSec || close.secs() > kLastSec) {
    throw ResampleRangeError("Resampled bar time out of range (years 1 to 9999): the " + timeframe.debug() +
                             " bucket opening " + base::datetime_debug(open) + " closes after year 9999");
  }
  bar.close_time = close;
}

namespace {

// The aligned fold: a bar joins the open bucket while its open time lies in
// [start, next), so the calendar arithmetic runs once per bucket. An absent
// open time lies before every start, ends the run and fails below. The bar
// that ends a run is checked and placed before the run's bucket is closed, so
// of several failures the one of the earliest step is reported. `bars` is
// not empty.
void fold_aligned(const std::vector<OhlcvBar>& bars, const Timeframe& timeframe, std::vector<OhlcvBar>& out) {
  const OhlcvBar* p = bars.data();
  const OhlcvBar* const end = p + bars.size();
  if (!p->open_time) missing_open_time();
  Bucket bucket = bucket_of(*p->open_time, timeframe);
  for (;;) {
    BarFold acc(*p);
    acc.open_time = bucket.start;
    for (++p; p != end; ++p) {
      prefetch_ahead(p);
      const OptTime t = p->open_time;
      if (!(bucket.start <= *t && *t < bucket.next)) break;
      acc.add(*p);
    }
    Bucket following{};
    if (p != end) {
      if (!p->open_time) missing_open_time();
      following = bucket_of(*p->open_time, timeframe);
    }
    OhlcvBar done = acc.bar();
    resample_bucket_end(done, timeframe);
    out.push_back(done);
    if (p == end) return;
    bucket = following;
  }
}

}  // namespace

std::vector<OhlcvBar> resample_aligned_utc(const std::vector<OhlcvBar>& bars, const Timeframe& timeframe) {
  std::vector<OhlcvBar> out;
  if (bars.empty()) return out;
  if (timeframe.kind == TfKind::Unknown) {
    fold_aligned(bars, timeframe, out);
    return out;
  }
  if (timeframe.count == 0) {
    throw ResampleCountError("Cannot align buckets to " + timeframe.debug() + ": the count must be at least 1");
  }
  fold_aligned(bars, timeframe, out);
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
