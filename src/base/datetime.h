// UTC date-times and the proleptic Gregorian calendar arithmetic behind
// them: plain C++, no Python.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>

namespace base {

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
constexpr int64_t days_from_civil(int64_t y, unsigned m, unsigned d) noexcept {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

struct CivilDate {
  int64_t year;
  unsigned month;  // 1..12
  unsigned day;    // 1..31
};

constexpr CivilDate civil_from_days(int64_t z) noexcept {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t y = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  return {y + (m <= 2), m, d};
}

constexpr int64_t floor_div(int64_t a, int64_t b) noexcept {
  int64_t q = a / b;
  return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}
constexpr int64_t floor_mod(int64_t a, int64_t b) noexcept { return a - floor_div(a, b) * b; }

// A UTC instant: microseconds since the Unix epoch. Every way into the
// system carries whole microseconds (Python datetimes; finer parts of pandas
// times are dropped on the way in), and 8 bytes keep a bar small, which is
// what bulk operations over millions of bars are bound by.
struct DateTime {
  int64_t us = 0;

  // The range the system can hold: years -262143 to 262142.
  static constexpr int64_t kMinSecs = days_from_civil(-262143, 1, 1) * 86400;
  static constexpr int64_t kMaxSecs = days_from_civil(262143, 1, 1) * 86400 - 1;

  static constexpr DateTime at(int64_t secs, int64_t micros = 0) noexcept { return {secs * 1'000'000 + micros}; }
  static constexpr std::optional<DateTime> checked(int64_t secs, int64_t micros = 0) noexcept {
    if (secs < kMinSecs || secs > kMaxSecs) return std::nullopt;
    return at(secs, micros);
  }

  constexpr int64_t secs() const noexcept { return floor_div(us, 1'000'000); }
  // Microseconds within the second, 0 to 999999.
  constexpr int64_t micros() const noexcept { return floor_mod(us, 1'000'000); }
  constexpr int64_t days() const noexcept { return floor_div(secs(), 86400); }
  constexpr int64_t second_of_day() const noexcept { return floor_mod(secs(), 86400); }
  constexpr CivilDate date() const noexcept { return civil_from_days(days()); }

  // Adds whole seconds; empty when the result leaves the range.
  std::optional<DateTime> plus_seconds(int64_t s) const noexcept {
    int64_t r = 0;
    if (__builtin_add_overflow(secs(), s, &r)) return std::nullopt;
    return checked(r, micros());
  }

  friend constexpr auto operator<=>(const DateTime&, const DateTime&) = default;
};

// An optional date-time in 8 bytes: the absent state is a value outside the
// range. Reads like std::optional<DateTime>.
class OptDateTime {
 public:
  constexpr OptDateTime() noexcept = default;
  constexpr OptDateTime(std::nullopt_t) noexcept {}
  constexpr OptDateTime(DateTime t) noexcept : t_(t) {}
  constexpr OptDateTime(const std::optional<DateTime>& t) noexcept : t_(t ? *t : kAbsent) {}

  constexpr bool has_value() const noexcept { return t_.us != kAbsent.us; }
  constexpr explicit operator bool() const noexcept { return has_value(); }
  constexpr const DateTime& operator*() const noexcept { return t_; }
  constexpr const DateTime* operator->() const noexcept { return &t_; }
  constexpr void reset() noexcept { t_ = kAbsent; }
  constexpr operator std::optional<DateTime>() const noexcept {
    return has_value() ? std::optional<DateTime>(t_) : std::nullopt;
  }
  friend constexpr bool operator==(const OptDateTime&, const OptDateTime&) = default;
  // The order of optional date-times: absent before every present time, so
  // the absent value (below the range) compares as it should.
  friend constexpr bool operator<(const OptDateTime& a, const OptDateTime& b) noexcept { return a.t_ < b.t_; }

 private:
  static constexpr DateTime kAbsent{INT64_MIN};
  DateTime t_ = kAbsent;
};

// Debug text: 2024-01-02T03:04:05.123Z (fraction only when not zero).
std::string datetime_debug(const DateTime& t);

}  // namespace base
