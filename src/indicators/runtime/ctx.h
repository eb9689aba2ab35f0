// The runtime context of an indicator object: its view of the shared cursor
// and the built-in series that mirror the bar it stands on (open, close,
// hl2, bar_index, time, ...), plus the bar loop behind every `collect`.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>

#include "core/ctx.h"
#include "indicators/runtime/series.h"

namespace mivra::indicators {

// The built-in series, one bit each, for an indicator to name those it reads.
enum BuiltinSeries : uint32_t {
  kOpen = 1u << 0,
  kHigh = 1u << 1,
  kLow = 1u << 2,
  kClose = 1u << 3,
  kVolume = 1u << 4,
  kHl2 = 1u << 5,
  kHlc3 = 1u << 6,
  kHlcc4 = 1u << 7,
  kOhlc4 = 1u << 8,
  kBarIndex = 1u << 9,
  kLastBarIndex = 1u << 10,
  kTime = 1u << 11,
  kTimeClose = 1u << 12,
};

// The built-in series an indicator reads, and how far back: `shallow` ones
// no further than kBuiltinDepth evaluations (a ring of the newest), `whole`
// ones back by a window length (every element kept). Only these are
// appended to on each evaluation; the others keep nothing, and reading one
// panics.
struct BuiltinReads {
  uint32_t shallow = 0;
  uint32_t whole = 0;

  constexpr uint32_t kept() const noexcept { return shallow | whole; }
};
inline constexpr uint32_t kBuiltinDepth = 8;

class RuntimeCtx {
 public:
  // A context that keeps and appends to the series named in `Reads`.
  template <BuiltinReads Reads>
  static RuntimeCtx reading(CtxHandle ctx) {
    return RuntimeCtx(std::move(ctx), Reads, appender<Reads.kept()>());
  }

  CtxHandle ctx;
  Series<double> open, high, low, close, volume, hl2, hlc3, hlcc4, ohlc4;
  Series<std::optional<int64_t>> bar_index, last_bar_index, time, time_close;

  // Appends the bar at the cursor to the series in `Kept` (a set of
  // BuiltinSeries bits: those this object reads). Panics, before any series
  // changes, when there is no bar at the cursor.
  template <uint32_t Kept>
  [[gnu::always_inline]] void update_builtins() {
    if constexpr (Kept == 0) {
      check_bar_at_cursor();
    } else {
      uint64_t index, count;
      const OhlcvBar b = bar_at_cursor(index, count);
      append_kept<Kept>(b, index, count);
    }
  }
  // The check that the bar at the cursor exists, alone.
  [[gnu::always_inline]] void check_bar_at_cursor() const {
    const Ctx& c = ctx.peek();
    const uint64_t index = c.bar_index;
    const uint64_t count = c.len();
    if (index >= count) [[unlikely]] no_bar(index, count);
  }

  // Appends bar `b`, which stands at `index` of a list of `count` bars, to
  // the series this object reads.
  void append(const OhlcvBar& b, uint64_t index, uint64_t count) {
    if (append_ != nullptr) append_(*this, b, index, count);
  }

 private:
  // Appends bar `b` to the series named in `Kept`.
  template <uint32_t Kept>
  [[gnu::always_inline]] void append_kept(const OhlcvBar& b, uint64_t index, uint64_t count) {
    if constexpr ((Kept & kOpen) != 0) open.push(b.open);
    if constexpr ((Kept & kHigh) != 0) high.push(b.high);
    if constexpr ((Kept & kLow) != 0) low.push(b.low);
    if constexpr ((Kept & kClose) != 0) close.push(b.close);
    if constexpr ((Kept & kVolume) != 0) volume.push(b.volume);
    if constexpr ((Kept & kHl2) != 0) hl2.push((b.high + b.low) * 0.5);
    if constexpr ((Kept & kHlc3) != 0) hlc3.push(((b.high + b.low) + b.close) / 3.0);
    if constexpr ((Kept & kHlcc4) != 0) hlcc4.push((((b.high + b.low) + b.close) + b.close) * 0.25);
    if constexpr ((Kept & kOhlc4) != 0) ohlc4.push((((b.open + b.high) + b.low) + b.close) * 0.25);
    if constexpr ((Kept & kBarIndex) != 0) bar_index.push(static_cast<int64_t>(index));
    if constexpr ((Kept & kLastBarIndex) != 0) last_bar_index.push(count == 0 ? 0 : static_cast<int64_t>(count - 1));
    if constexpr ((Kept & kTime) != 0) time.push(unix_ms(b.open_time));
    if constexpr ((Kept & kTimeClose) != 0) time_close.push(unix_ms(b.close_time));
  }

  // Whole milliseconds since the Unix epoch, rounded down.
  static std::optional<int64_t> unix_ms(const OptTime& t) {
    if (!t) return std::nullopt;
    return base::floor_div(t->us, 1000);
  }

  // A copy of the bar at the cursor and where it stands; panics when there
  // is none.
  OhlcvBar bar_at_cursor(uint64_t& index, uint64_t& count) const;
  [[noreturn]] static void no_bar(uint64_t index, uint64_t count);

  using AppendFn = void (*)(RuntimeCtx&, const OhlcvBar&, uint64_t, uint64_t);
  RuntimeCtx(CtxHandle ctx, BuiltinReads reads, AppendFn append);

  // append_kept<Kept> as a function to call through a pointer, for the bar
  // loop, which takes any context; nothing for a context that keeps none.
  template <uint32_t Kept>
  static constexpr AppendFn appender() noexcept {
    if constexpr (Kept == 0) {
      return nullptr;
    } else {
      return [](RuntimeCtx& rt, const OhlcvBar& b, uint64_t index, uint64_t count) {
        rt.append_kept<Kept>(b, index, count);
      };
    }
  }

  AppendFn append_;
};

// The loop of every `collect`: puts the cursor on each remaining bar in turn
// (from bar 0 when it was never started), appends the bar to the built-in
// series and runs `evaluate(i)`. The cursor is held only while it moves, so
// the computation may read it. Ends on the last bar; when no bar remains
// nothing changes. `between` runs between two windows of bars (see
// pump_bars) and may throw to stop the loop there.
template <class Between, class Evaluate>
void run_bar_loop(const CtxHandle& ctx, RuntimeCtx& rt, Between&& between, Evaluate&& evaluate) {
  pump_bars(ctx, between, [&](const BarWindow& window) {
    for (size_t k = 0; k < window.size(); ++k) {
      window.move_to(k);
      const uint64_t i = window.first() + k;
      rt.append(window[k], i, window.count());
      evaluate(i);
    }
    return true;
  });
}

// Bars remaining for a loop starting now (a size hint for results).
uint64_t bars_remaining(const CtxHandle& ctx);

}  // namespace mivra::indicators
