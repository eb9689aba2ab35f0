// Relative-strength and multi-window oscillators: the stochastic RSI, the
// Connors RSI and the ultimate oscillator.
#include "indicators/composites/rsi_oscillators.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "indicators/composites/window.h"

namespace mivra::indicators {
namespace {

// How many of values[0 .. count) are at most x (a NaN is not). A count has
// no rounding, so the values are compared in pairs, two pairs at a time.
uint64_t count_at_most(const double* values, uint64_t count, double x) {
  using Two = double __attribute__((vector_size(16)));
  using Masks = int64_t __attribute__((vector_size(16)));
  const Two limit = {x, x};
  Masks found_a = {0, 0};
  Masks found_b = {0, 0};
  uint64_t i = 0;
  for (; i + 4 <= count; i += 4) {
    Two a, b;
    std::memcpy(&a, values + i, sizeof a);
    std::memcpy(&b, values + i + 2, sizeof b);
    found_a -= a <= limit;  // a true lane is all ones: -1
    found_b -= b <= limit;
  }
  const Masks found = found_a + found_b;
  uint64_t below = static_cast<uint64_t>(found[0] + found[1]);
  for (; i < count; ++i) below += values[i] <= x;
  return below;
}

// Percent rank of the newest rate of change among the `lookback` before it.
// An earlier value equal to the current one counts as below it; a NaN or
// missing earlier value counts as not below while the divisor stays the
// lookback. Only the values held are visited, whatever the lookback.
double percent_rank(const Series<double>& rocs, int64_t lookback) {
  const double current = rocs.get(0);
  if (lookback < 1 || std::isnan(current)) return kNaN;
  const uint64_t last = std::min(static_cast<uint64_t>(lookback), rocs.size() - 1);
  uint64_t below = 0;
  if (const double* block = rocs.newest_block(last + 1)) {
    below = count_at_most(block, last, current);
  } else {
    for (uint64_t i = 1; i <= last; ++i) below += rocs.get(static_cast<int64_t>(i)) <= current;
  }
  return 100.0 * static_cast<double>(below) / static_cast<double>(lookback);
}

}  // namespace

std::tuple<double, double> StochasticRsi::step(RuntimeCtx&, double x, IntOr<14> stoch_length,
                                               IntOr<14> rsi_length, IntOr<3> k, IntOr<3> d) {
  src.push(x);
  const int64_t L = stoch_length;
  const int64_t K = k;
  const int64_t D = d;
  const double r = rsi_step(rsi, src, rsi_length);
  // The RSI stands for the close, the high and the low of the stochastic.
  rsi_values.push(r);
  const double lo = extreme_value(lowest.step(rsi_values, L));
  const double hi = extreme_value(highest.step(rsi_values, L));
  stoch.push((100.0 * (r - lo)) / (hi - lo));
  const double pct_k = sma_of(k_sum.update(stoch, K), K);
  k_values.push(pct_k);
  const double pct_d = sma_of(d_sum.update(k_values, D), D);
  return {pct_k, pct_d};
}

double ConnorsRsi::step(RuntimeCtx& rt, double x, IntOr<3> rsi_length, IntOr<2> up_down_length, IntOr<100> roc_length) {
  src.push(x);
  const int64_t P = roc_length;
  const double r1 = rsi_step(price_rsi, src, rsi_length);
  const double c = src.get(0), p = src.get(1);
  // Consecutive rises count up from 1, consecutive falls down from -1, an
  // equal value resets to 0; a missing value on either side counts as a fall.
  const double s1 = nz(streak.get(0));
  double s;
  if (c == p) {
    s = 0.0;
  } else if (p < c) {
    s = s1 > 0.0 ? s1 + 1.0 : 1.0;
  } else {
    s = s1 < 0.0 ? s1 - 1.0 : -1.0;
  }
  streak.push(s);
  const double r2 = rsi_step(streak_rsi, streak, up_down_length);
  rocs.push((100.0 * (c - p)) / p);
  // Gated by the cursor's bar index, not by this object's evaluations.
  const int64_t bar = rt.bar_index.get(0).value_or(0);
  const double pr = bar < P ? kNaN : percent_rank(rocs, P);
  return ((r1 + r2) + pr) / 3.0;
}

double uo_average_step(UoAverageState& state, int64_t length, double bp, double tr) {
  state.pressures.push(bp);
  const double b = state.pressure_sum.update(state.pressures, length);
  state.ranges.push(tr);
  const double t = state.range_sum.update(state.ranges, length);
  return b / t;
}

double UltimateOscillator::step(RuntimeCtx& rt, IntOr<7> fast_length, IntOr<14> medium_length, IntOr<28> slow_length) {
  const double high = rt.high.get(0), low = rt.low.get(0), close = rt.close.get(0);
  const double pc = rt.close.get(1);
  const double lo = (std::isnan(low) || std::isnan(pc)) ? kNaN : (low <= pc ? low : pc);
  const double hi = (std::isnan(high) || std::isnan(pc)) ? kNaN : (pc <= high ? high : pc);
  const double bp = close - lo;
  const double tr = hi - lo;
  const double a_f = uo_average_step(fast, fast_length, bp, tr);
  const double a_m = uo_average_step(medium, medium_length, bp, tr);
  const double a_s = uo_average_step(slow, slow_length, bp, tr);
  // Weights go by position (fast 4, medium 2, slow 1), not by window size.
  return 100.0 * ((4.0 * a_f + 2.0 * a_m) + a_s) / 7.0;
}

}  // namespace mivra::indicators
