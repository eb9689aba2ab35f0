#include "indicators/builtins/changes.h"

#include <cmath>

#include "indicators/builtins/shared_steps.h"

namespace mivra::indicators {

double Change::step(RuntimeCtx&, double x) {
  src.push(x);
  return src.get(0) - src.get(1);
}

double Roc::step(RuntimeCtx&, double x, IntOr<14> length) {
  src.push(x);
  return rate_of_change(src, length);
}

// A NaN bar breaks the total; the next number starts it again.
double Cum::step(RuntimeCtx&, double x) {
  total = std::isnan(x) ? kNaN : nz(total) + x;
  return total;
}

// A condition with no value is not true: it neither starts nor resets the
// count.
std::optional<int64_t> BarsSince::step(RuntimeCtx&, BoolSeries c) {
  if (c.value == true) {
    count = 0;
  } else if (count) {
    *count += 1;
  }
  return count;
}

// The money-flow multiplier has no rule for high = low: 0 / 0 gives NaN and
// adds nothing, while a close away from that price gives an infinite term
// that stays in the total (until an opposite one makes it NaN, after which
// the total starts again from 0).
double Accdist::step(RuntimeCtx& rt) {
  const double h = rt.high.get(0);
  const double l = rt.low.get(0);
  const double c = rt.close.get(0);
  const double multiplier = ((c - l) - (h - c)) / (h - l);
  total = nz(total) + nz(multiplier * rt.volume.get(0));
  return total;
}

}  // namespace mivra::indicators
