#include "indicators/builtins/crossings.h"

#include <cmath>

namespace mivra::indicators {
namespace {

// The current and previous values of both sources after this evaluation's
// pair was appended. A missing previous value reads as NaN, and every
// comparison with a NaN is false, so it never makes a crossing.
struct Pair {
  double a, b, a1, b1;
};

std::optional<Pair> append(Series<double>& s1, Series<double>& s2, double x1, double x2) {
  s1.push(x1);
  s2.push(x2);
  if (std::isnan(x1) || std::isnan(x2)) return std::nullopt;
  return Pair{x1, x2, s1.get(1), s2.get(1)};
}

}  // namespace

std::optional<bool> Crossover::step(RuntimeCtx&, double x1, double x2) {
  const auto p = append(source1, source2, x1, x2);
  if (!p) return std::nullopt;
  return p->a > p->b && p->a1 <= p->b1;
}

std::optional<bool> Crossunder::step(RuntimeCtx&, double x1, double x2) {
  const auto p = append(source1, source2, x1, x2);
  if (!p) return std::nullopt;
  return p->a < p->b && p->a1 >= p->b1;
}

// Strict on the previous bar too: a touch followed by a move away is not a
// cross.
std::optional<bool> Cross::step(RuntimeCtx&, double x1, double x2) {
  const auto p = append(source1, source2, x1, x2);
  if (!p) return std::nullopt;
  return (p->a > p->b && p->a1 < p->b1) || (p->a < p->b && p->a1 > p->b1);
}

}  // namespace mivra::indicators
