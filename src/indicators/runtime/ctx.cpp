/*
 * Turns an indicator's BuiltinReads into the storage of each built-in series, and reads the bar at
 * the cursor for update_builtins, panicking with the cursor position and the bar count when no bar
 * is there.
 */
#include "indicators/runtime/ctx.h"

#include <string>

#include "base/error.h"

namespace mivra::indicators {

namespace {

// A built-in series as `reads` keeps it: whole, a ring of the newest
// kBuiltinDepth, or nothing (bounded(0): a read panics).
template <class T>
Series<T> builtin(BuiltinReads reads, uint32_t bit) {
  // A bit in `whole` wins over the same bit in `shallow`, and then every element is kept.
  if ((reads.whole & bit) != 0) return Series<T>();
  if ((reads.shallow & bit) != 0) return Series<T>::bounded(kBuiltinDepth);
  // With depth 0 even get(0) fails the depth test, so any read of a series the indicator did not
  // name panics rather than yielding a missing value.
  return Series<T>::bounded(0);
}

}  // namespace

RuntimeCtx::RuntimeCtx(CtxHandle c, BuiltinReads reads, AppendFn append)
    : ctx(std::move(c)),
      open(builtin<double>(reads, kOpen)),
      high(builtin<double>(reads, kHigh)),
      low(builtin<double>(reads, kLow)),
      close(builtin<double>(reads, kClose)),
      volume(builtin<double>(reads, kVolume)),
      hl2(builtin<double>(reads, kHl2)),
      hlc3(builtin<double>(reads, kHlc3)),
      hlcc4(builtin<double>(reads, kHlcc4)),
      ohlc4(builtin<double>(reads, kOhlc4)),
      bar_index(builtin<std::optional<int64_t>>(reads, kBarIndex)),
      last_bar_index(builtin<std::optional<int64_t>>(reads, kLastBarIndex)),
      time(builtin<std::optional<int64_t>>(reads, kTime)),
      time_close(builtin<std::optional<int64_t>>(reads, kTimeClose)),
      append_(append) {}

// count is written before the emptiness test so that the panic message can report how long the bar
// list is.
OhlcvBar RuntimeCtx::bar_at_cursor(uint64_t& index, uint64_t& count) const {
  auto c = ctx.read();
  index = c->bar_index;
  const OhlcvReader::View bar = c->ohlcv->view(index, 1);
  count = bar.count;
  if (bar.size == 0) no_bar(index, count);
  return bar.bars[0];
}

void RuntimeCtx::no_bar(uint64_t index, uint64_t count) {
  base::panic("Ctx has no bar at bar_index " + std::to_string(index) + ": the bar list has " + std::to_string(count) +
              " bars");
}

uint64_t bars_remaining(const CtxHandle& ctx) {
  return ctx.read()->bars_ahead();
}

}  // namespace mivra::indicators
