#include "indicators/runtime/ctx.h"

#include <algorithm>
#include <string>

#include "base/error.h"

namespace mivra::indicators {

namespace {

// A built-in series as `reads` keeps it: whole, a ring of the newest
// kBuiltinDepth, or nothing (bounded(0): a read panics).
template <class T>
Series<T> builtin(BuiltinReads reads, uint32_t bit) {
  if ((reads.whole & bit) != 0) return Series<T>();
  if ((reads.shallow & bit) != 0) return Series<T>::bounded(kBuiltinDepth);
  return Series<T>::bounded(0);
}

// Copies bars [i, i + n) of `bars` into `out`, at most `cap` of them; returns
// how many, or 0 when i is at or past the end.
uint64_t copy_from(const std::vector<OhlcvBar>& bars, uint64_t i, OhlcvBar* out, uint64_t cap) {
  if (i >= bars.size()) return 0;
  const uint64_t n = std::min<uint64_t>(cap, bars.size() - i);
  std::copy_n(bars.begin() + static_cast<ptrdiff_t>(i), n, out);
  return n;
}

// Up to `cap` bars of the cursor's list from bar i on, under one lock of the
// list; `count` receives the number of bars. Returns how many were copied.
uint64_t read_bars(const Ctx& c, uint64_t i, OhlcvBar* out, uint64_t cap, uint64_t& count) {
  if (const ArcOhlcv* arc = c.ohlcv->as_arc()) {
    auto g = arc->read();
    count = g->bars.size();
    return copy_from(g->bars, i, out, cap);
  }
  if (const Ohlcv* owned = c.ohlcv->as_owned()) {
    count = owned->bars.size();
    return copy_from(owned->bars, i, out, cap);
  }
  count = c.ohlcv->len();
  std::optional<OhlcvBar> b = c.ohlcv->get(i);
  if (!b) return 0;
  out[0] = *b;
  return 1;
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

OhlcvBar RuntimeCtx::bar_at_cursor(uint64_t& index, uint64_t& count) const {
  auto c = ctx.read();
  index = c->bar_index;
  OhlcvBar b;
  if (read_bars(*c, index, &b, 1, count) == 0) no_bar(index, count);
  return b;
}

void RuntimeCtx::no_bar(uint64_t index, uint64_t count) {
  base::panic("Ctx has no bar at bar_index " + std::to_string(index) + ": the bar list has " + std::to_string(count) +
              " bars");
}

const OhlcvBar* BarWindow::refill(const Ctx& c, uint64_t i, uint64_t& count) {
  lo_ = i;
  n_ = read_bars(c, i, buf_.data(), kSize, count_);
  count = count_;
  return n_ == 0 ? nullptr : &buf_[0];
}

uint64_t bars_remaining(const CtxHandle& ctx) {
  auto c = ctx.read();
  const uint64_t first = c->is_initialized ? c->bar_index + 1 : 0;
  const uint64_t n = c->len();
  return first < n ? n - first : 0;
}

}  // namespace mivra::indicators
