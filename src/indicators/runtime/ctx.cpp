#include "indicators/runtime/ctx.h"

#include <algorithm>
#include <string>

#include "base/error.h"

namespace mivra::indicators {

namespace {

template <class T>
Series<T> builtin(Builtins keep) {
  switch (keep) {
    case Builtins::Whole:
      return Series<T>();
    case Builtins::Shallow:
      return Series<T>::bounded(kBuiltinDepth);
    case Builtins::Unread:
      break;
  }
  return Series<T>::bounded(0);
}

// Whole milliseconds since the Unix epoch, rounded down.
std::optional<int64_t> unix_ms(const OptTime& t) {
  if (!t) return std::nullopt;
  return base::floor_div(t->us, 1000);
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

RuntimeCtx::RuntimeCtx(CtxHandle c, Builtins keep, std::span<const WholeSeries> whole)
    : ctx(std::move(c)),
      open(builtin<double>(keep)),
      high(builtin<double>(keep)),
      low(builtin<double>(keep)),
      close(builtin<double>(keep)),
      volume(builtin<double>(keep)),
      hl2(builtin<double>(keep)),
      hlc3(builtin<double>(keep)),
      hlcc4(builtin<double>(keep)),
      ohlc4(builtin<double>(keep)),
      bar_index(builtin<std::optional<int64_t>>(keep)),
      last_bar_index(builtin<std::optional<int64_t>>(keep)),
      time(builtin<std::optional<int64_t>>(keep)),
      time_close(builtin<std::optional<int64_t>>(keep)),
      keep_(keep) {
  for (WholeSeries member : whole) this->*member = Series<double>();
}

void RuntimeCtx::append_bar_at_cursor() {
  auto c = ctx.read();
  const uint64_t index = c->bar_index;
  uint64_t count;
  OhlcvBar b;
  if (read_bars(*c, index, &b, 1, count) == 0) no_bar(index, count);
  append(b, index, count);
}

void RuntimeCtx::no_bar(uint64_t index, uint64_t count) {
  base::panic("Ctx has no bar at bar_index " + std::to_string(index) + ": the bar list has " + std::to_string(count) +
              " bars");
}

void RuntimeCtx::append(const OhlcvBar& b, uint64_t index, uint64_t count) {
  if (keep_ == Builtins::Unread) return;
  open.push(b.open);
  high.push(b.high);
  low.push(b.low);
  close.push(b.close);
  volume.push(b.volume);
  hl2.push((b.high + b.low) * 0.5);
  hlc3.push(((b.high + b.low) + b.close) / 3.0);
  hlcc4.push((((b.high + b.low) + b.close) + b.close) * 0.25);
  ohlc4.push((((b.open + b.high) + b.low) + b.close) * 0.25);
  bar_index.push(static_cast<int64_t>(index));
  last_bar_index.push(count == 0 ? 0 : static_cast<int64_t>(count - 1));
  time.push(unix_ms(b.open_time));
  time_close.push(unix_ms(b.close_time));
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
