// Parameter types of a step function beyond the plain ones. A step's
// parameter types give the keyword kinds of its class:
//
//   double                   float series: a float in next, a sequence in collect (NaN when omitted)
//   std::optional<int64_t>   optional integer: the same value on every bar (empty when omitted or None)
//   std::optional<double>    optional float, likewise
//   std::optional<bool>      optional boolean, likewise
//   IntOr<D>                 optional integer whose default D the binding puts in place
//   PlainFloat               one float for every bar, NaN when omitted
//   BoolSeries               boolean series: an optional boolean in next, a sequence in collect
#pragma once

#include <cstdint>
#include <optional>

#include "indicators/runtime/series.h"

namespace mivra::indicators {

template <int64_t Default>
struct IntOr {
  static constexpr int64_t fallback = Default;
  int64_t value = Default;
  operator int64_t() const noexcept { return value; }
};

struct PlainFloat {
  double value = kNaN;
  operator double() const noexcept { return value; }
};

struct BoolSeries {
  std::optional<bool> value;
};

}  // namespace mivra::indicators
