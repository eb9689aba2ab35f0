// The bar period: a kind and an unsigned count.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace mivra {

enum class TfKind : uint8_t { Years, Months, Weeks, Days, Hours, Minutes, Seconds, Ticks, Ranges, Unknown };

struct TfKindInfo {
  const char* name;    // the debug form and the Python constructor: "Minutes"
  const char* field;   // the Python property: "minutes"
  char letter;         // the text form: 'm'
  int64_t seconds;     // one unit; 0: no time span
};

// Every kind in the order of TfKind: the one list the text forms, the parser
// and the Python class read.
inline constexpr TfKindInfo kTfKinds[] = {
    {"Years", "years", 'Y', 31536000}, {"Months", "months", 'M', 2592000}, {"Weeks", "weeks", 'W', 604800},
    {"Days", "days", 'D', 86400},      {"Hours", "hours", 'h', 3600},      {"Minutes", "minutes", 'm', 60},
    {"Seconds", "seconds", 's', 1},    {"Ticks", "ticks", 'T', 0},         {"Ranges", "ranges", 'R', 0},
    {"Unknown", "unknown", '?', 0},
};
static_assert(std::size(kTfKinds) == static_cast<size_t>(TfKind::Unknown) + 1);

// A span that does not fit the date-time facility (OverflowError in Python).
class TimeframeError : public base::RangeError {
 public:
  using base::RangeError::RangeError;
};

struct Timeframe {
  TfKind kind = TfKind::Unknown;
  uint64_t count = 0;  // unused for Unknown

  static constexpr Timeframe unknown() noexcept { return {}; }

  bool has_span() const noexcept { return kind < TfKind::Ticks; }

  // Whole seconds of the span. Panics "Unknown timeframe" for Ticks, Ranges
  // and Unknown; TimeframeError for a span above (2^63 - 1) milliseconds.
  int64_t duration_seconds() const;

  // Text form ("15m", "?") and debug form ("Minutes(15)", "Unknown").
  std::string text() const;
  std::string debug() const;

  // Never fails: a text that is not a timeframe reads as Unknown.
  static Timeframe parse(std::string_view text) noexcept;
  // The largest whole unit of a positive span; nullopt for s <= 0.
  static std::optional<Timeframe> from_seconds(int64_t seconds) noexcept;
};

// Largest span of the date-time facility, in whole seconds.
inline constexpr int64_t kMaxSpanSeconds = 9223372036854775;

// Seconds of one unit of a kind with a span.
int64_t unit_seconds(TfKind kind) noexcept;

}  // namespace mivra
