/*
 * Implements Timeframe on top of the kTfKinds table. The unit seconds, the span and the text and
 * debug forms all read the kind's row. The parser accepts a count and exactly one letter, and
 * from_seconds picks the largest unit that fits a span.
 */
#include "core/timeframe.h"

namespace mivra {
namespace {

const TfKindInfo& info(TfKind k) { return kTfKinds[static_cast<size_t>(k)]; }

}  // namespace

int64_t unit_seconds(TfKind kind) noexcept { return info(kind).seconds; }

int64_t Timeframe::duration_seconds() const {
  if (!has_span()) base::panic("Unknown timeframe");
  const uint64_t unit = static_cast<uint64_t>(unit_seconds(kind));
  // Dividing first keeps the check itself from overflowing. For Years (31536000 s) the largest
  // count allowed is 9223372036854775 / 31536000 = 292471208.
  if (count > static_cast<uint64_t>(kMaxSpanSeconds) / unit) {
    throw TimeframeError("Timeframe duration out of range: " + debug());
  }
  return static_cast<int64_t>(count * unit);
}

std::string Timeframe::text() const {
  if (kind == TfKind::Unknown) return "?";
  return std::to_string(count) + info(kind).letter;
}

std::string Timeframe::debug() const {
  if (kind == TfKind::Unknown) return "Unknown";
  return std::string(info(kind).name) + "(" + std::to_string(count) + ")";
}

Timeframe Timeframe::parse(std::string_view text) noexcept {
  // Digits may stand before or after the letter, not on both sides of it.
  uint64_t value = 0;
  bool any_digit = false;
  bool digits_before = false;
  bool digits_after = false;
  int letters = 0;
  char letter = 0;
  // "15m" and "m15" both read as Minutes(15), and "0m" reads as Minutes(0). "1m5", "15 m" (the
  // space counts as a letter) and any non-ASCII byte read as Unknown.
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (u >= 0x80) return unknown();
    if (c >= '0' && c <= '9') {
      const uint64_t d = static_cast<uint64_t>(c - '0');
      // Checks that value * 10 + d stays within uint64 before multiplying.
      if (value > (UINT64_MAX - d) / 10) return unknown();
      value = value * 10 + d;
      any_digit = true;
      (letters == 0 ? digits_before : digits_after) = true;
    } else {
      ++letters;
      letter = c;
    }
  }
  if (!any_digit || letters != 1 || (digits_before && digits_after)) return unknown();
  for (size_t k = 0; k < static_cast<size_t>(TfKind::Unknown); ++k) {
    // The match is case-sensitive: 'M' is Months and 'm' is Minutes. The Unknown row is outside
    // the loop, so "5?" is Unknown.
    if (kTfKinds[k].letter == letter) return {static_cast<TfKind>(k), value};
  }
  return unknown();
}

std::optional<Timeframe> Timeframe::from_seconds(int64_t s) noexcept {
  if (s <= 0) return std::nullopt;
  // The loop walks from Years down to Seconds and takes the first unit with a nonzero quotient.
  // The remainder is dropped: 90000 s gives Days(1), and 3601 s gives Hours(1).
  for (size_t k = 0; k <= static_cast<size_t>(TfKind::Seconds); ++k) {
    const int64_t q = s / kTfKinds[k].seconds;
    if (q >= 1) return Timeframe{static_cast<TfKind>(k), static_cast<uint64_t>(q)};
  }
  return std::nullopt;  // unreachable: seconds always give q >= 1
}

}  // namespace mivra
