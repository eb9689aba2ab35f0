// One price bar: a plain value.
#pragma once

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <tuple>

#include "base/datetime.h"
#include "base/field.h"

namespace mivra {

using base::DateTime;
using OptTime = base::OptDateTime;

inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Order of optional date-times: an absent time comes before every present one.
inline bool time_before(const OptTime& a, const OptTime& b) noexcept { return a < b; }

struct OhlcvBar {
  OptTime open_time;
  OptTime close_time;
  double open = kNaN;
  double high = kNaN;
  double low = kNaN;
  double close = kNaN;
  double volume = kNaN;

  // Folds b into a: the earliest opening bar gives open time and open, the
  // latest closing bar close time and close (ties keep a), NaN-ignoring high
  // and low, summed volume.
  static OhlcvBar merge(const OhlcvBar& a, const OhlcvBar& b) noexcept {
    OhlcvBar r;
    const OhlcvBar& first = time_before(b.open_time, a.open_time) ? b : a;
    const OhlcvBar& last = time_before(a.close_time, b.close_time) ? b : a;
    r.open_time = first.open_time;
    r.open = first.open;
    r.close_time = last.close_time;
    r.close = last.close;
    r.high = std::isnan(a.high) ? b.high : (b.high > a.high ? b.high : a.high);
    r.low = std::isnan(a.low) ? b.low : (b.low < a.low ? b.low : a.low);
    r.volume = a.volume + b.volume;
    return r;
  }

  // "OhlcvBar { open_time: Some(2024-01-02T03:04:05Z), ..., volume: NaN }"
  std::string debug() const;
};

// The bar's fields in declared order: the one list that the debug form, the
// properties, the dict forms and the constructor's keywords follow.
inline constexpr auto kBarFields = std::make_tuple(
    base::field("open_time", &OhlcvBar::open_time), base::field("close_time", &OhlcvBar::close_time),
    base::field("open", &OhlcvBar::open), base::field("high", &OhlcvBar::high), base::field("low", &OhlcvBar::low),
    base::field("close", &OhlcvBar::close), base::field("volume", &OhlcvBar::volume));

// Debug form of an optional time: "None" or "Some(2024-01-02T03:04:05Z)".
std::string opt_time_debug(const OptTime& t);

}  // namespace mivra
