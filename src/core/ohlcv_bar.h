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

  // Folds b into a (BarFold's rule).
  static OhlcvBar merge(const OhlcvBar& a, const OhlcvBar& b) noexcept;

  // "OhlcvBar { open_time: Some(2024-01-02T03:04:05Z), ..., volume: NaN }"
  std::string debug() const;
};

// The merge rule, and the running merge of a resampling bucket: the earliest
// opening bar gives open time and open, the latest closing bar close time and
// close (ties keep the bars folded so far), NaN-ignoring high and low, summed
// volume. The fields are plain members, so a fold loop keeps them in
// registers instead of a bar in memory; that keeps a long fold at memory speed.
struct BarFold {
  OptTime open_time, close_time;
  double open = kNaN, high = kNaN, low = kNaN, close = kNaN, volume = kNaN;

  explicit BarFold(const OhlcvBar& b) noexcept
      : open_time(b.open_time), close_time(b.close_time), open(b.open), high(b.high), low(b.low),
        close(b.close), volume(b.volume) {}

  [[gnu::always_inline]] void add(const OhlcvBar& b) noexcept {
    if (time_before(b.open_time, open_time)) {
      open_time = b.open_time;
      open = b.open;
    }
    if (time_before(close_time, b.close_time)) {
      close_time = b.close_time;
      close = b.close;
    }
    high = std::isnan(high) ? b.high : (b.high > high ? b.high : high);
    low = std::isnan(low) ? b.low : (b.low < low ? b.low : low);
    volume = volume + b.volume;
  }

  OhlcvBar bar() const noexcept { return OhlcvBar{open_time, close_time, open, high, low, close, volume}; }
};

inline OhlcvBar OhlcvBar::merge(const OhlcvBar& a, const OhlcvBar& b) noexcept {
  BarFold fold(a);
  fold.add(b);
  return fold.bar();
}

// The bar's fields in declared order: the one list that the debug form, the
// properties, the dict forms and the constructor's keywords follow.
inline constexpr auto kBarFields = std::make_tuple(
    base::field("open_time", &OhlcvBar::open_time), base::field("close_time", &OhlcvBar::close_time),
    base::field("open", &OhlcvBar::open), base::field("high", &OhlcvBar::high), base::field("low", &OhlcvBar::low),
    base::field("close", &OhlcvBar::close), base::field("volume", &OhlcvBar::volume));

// Debug form of an optional time: "None" or "Some(2024-01-02T03:04:05Z)".
std::string opt_time_debug(const OptTime& t);

}  // namespace mivra
