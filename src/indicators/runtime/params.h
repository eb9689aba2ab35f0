// Parameter types of a step function beyond the plain ones. A step's
// parameter types give the keyword kinds of its class:
//
//   double                   float series: a float in next, a sequence in collect (NaN when omitted)
//   std::optional<int64_t>   optional integer: the same value on every bar (empty when omitted or None)
//   std::optional<double>    optional float, likewise
//   std::optional<bool>      optional boolean, likewise
//   IntOr<D>                 optional integer whose default D the binding puts in place
//   FloatOr<D>, BoolOr<D>    optional float and boolean, likewise
//   PlainFloat               one float for every bar, NaN when omitted
//   BoolSeries               boolean series: an optional boolean in next, a sequence in collect
#pragma once

#include <cstdint>
#include <optional>

#include "indicators/runtime/series.h"

namespace mivra::indicators {

// An optional keyword with a default: omitted or None, it reaches the step
// as Default. The plain std::optional kinds stay for keywords without a
// default, where a missing value means something of its own.
template <class T, T Default>
struct ValueOr {
  T value = Default;
  operator T() const noexcept { return value; }
};

template <int64_t Default>
using IntOr = ValueOr<int64_t, Default>;
template <double Default>
using FloatOr = ValueOr<double, Default>;
template <bool Default>
using BoolOr = ValueOr<bool, Default>;

struct PlainFloat {
  double value = kNaN;
  operator double() const noexcept { return value; }
};

struct BoolSeries {
  std::optional<bool> value;
};

}  // namespace mivra::indicators
