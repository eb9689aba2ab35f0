// A chain of exponential averages, as dema, tema, trix and the true strength
// index build them: each stage's result is appended to its own series before
// the next stage reads that series, so the next stage sees this evaluation's
// value at offset 0 and the value leaving its seed window n evaluations back.
#pragma once

#include <cstdint>

#include "indicators/runtime/series.h"

namespace mivra::indicators {

// Updates `avg` from the newest element of `in`, appends the result to `out`
// and returns it.
inline double ema_stage(EmaState& avg, const Series<double>& in, Series<double>& out, int64_t length, double alpha) {
  const double v = avg.update(in, length, alpha);
  out.push(v);
  return v;
}

}  // namespace mivra::indicators
