/*
 * Tr and Atr pass the context's high, low and close to the shared true-range steps, and Rsi passes
 * its own pushed series to rsi_step.
 */
#include "indicators/builtins/true_range.h"

namespace mivra::indicators {

double Tr::step(RuntimeCtx& rt, BoolOr<true> handle_na) {
  return true_range(rt.high, rt.low, rt.close, handle_na);
}

double Atr::step(RuntimeCtx& rt, IntOr<14> length) {
  return atr_step(atr, length.value, rt.high, rt.low, rt.close);
}

double Rsi::step(RuntimeCtx&, double x, IntOr<14> length) {
  src.push(x);
  return rsi_step(rsi, src, length);
}

}  // namespace mivra::indicators
