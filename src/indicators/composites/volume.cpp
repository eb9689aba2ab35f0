// Volume and breadth: money flow index, Chaikin money flow, ease of movement
// and the advance/decline ratio of the one instrument under the cursor. Every
// window is a running sum, so each evaluation takes constant time.
#include "indicators/composites/volume.h"

namespace mivra::indicators {

double MoneyFlowIndex::step(RuntimeCtx& rt, double x, IntOr<14> length) {
  src.push(x);
  const int64_t n = length;
  const double d = x - src.get(1);
  const double volume = rt.volume.get(0);
  // A bar without a previous value (d is NaN) passes neither test and so
  // counts on both sides; that is how the first bar enters both sums.
  const double p = volume * (d <= 0.0 ? 0.0 : x);
  const double q = volume * (d >= 0.0 ? 0.0 : x);
  pos_flows.push(p);
  const double up = pos_sum.update(pos_flows, n);
  neg_flows.push(q);
  const double down = neg_sum.update(neg_flows, n);
  return 100.0 - 100.0 / (1.0 + up / down);
}

double ChaikinMoneyFlow::step(RuntimeCtx& rt, IntOr<20> length) {
  const int64_t n = length;
  const double high = rt.high.get(0), low = rt.low.get(0);
  // The flat-bar test comes first, so a bar with high == low adds 0 even when
  // its close or volume is missing.
  const double close = rt.close.get(0);
  const double ad = high == low ? 0.0 : (((close + close) - low) - high) / (high - low) * rt.volume.get(0);
  ad_values.push(ad);
  const double a = ad_sum.update(ad_values, n);
  const double v = volume_sum.update(rt.volume, n);
  return a / v;
}

double EaseOfMovement::step(RuntimeCtx& rt, IntOr<14> length, IntOr<10000> divisor) {
  const int64_t n = length;
  const double k = static_cast<double>(divisor);
  const double raw = ((k * (rt.hl2.get(0) - rt.hl2.get(1))) * (rt.high.get(0) - rt.low.get(0))) / rt.volume.get(0);
  raw_values.push(raw);
  return sma_of(raw_sum.update(raw_values, n), n);
}

double AdvanceDeclineRatio::step(RuntimeCtx& rt, IntOr<9> length) {
  const int64_t n = length;
  const double d = rt.close.get(0) - rt.open.get(0);
  // A bar without open or close is neither an advance nor a decline but still
  // takes its place in the window.
  advances.push(d >= 0.0 ? 1.0 : 0.0);
  const double a = advance_sum.update(advances, n);
  declines.push(d < 0.0 ? 1.0 : 0.0);
  const double b = decline_sum.update(declines, n);
  // No declines in the window: report the advances themselves, not infinity.
  return b == 0.0 ? a : a / b;
}

}  // namespace mivra::indicators
