#include "indicators/runtime/ctx.h"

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
  const OhlcvReader::View bar = c->ohlcv->view(index, 1);
  if (bar.size == 0) no_bar(index, bar.count);
  append(bar.bars[0], index, bar.count);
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

uint64_t bars_remaining(const CtxHandle& ctx) {
  return ctx.read()->bars_ahead();
}

}  // namespace mivra::indicators
