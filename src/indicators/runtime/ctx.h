// The runtime context of an indicator object: its view of the shared cursor
// and the built-in series that mirror the bar it stands on (open, close,
// hl2, bar_index, time, ...), plus the bar loop behind every `collect`.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "core/ctx.h"
#include "indicators/runtime/series.h"

namespace mivra::indicators {

// How much of the built-in series an indicator keeps: every element when it
// reads one back by a window length; the newest kBuiltinDepth when it reads
// them no further back than that (the usual case); none when it never reads
// them. Nothing else differs: the values kept are the same.
enum class Builtins : uint8_t { Whole, Shallow, Unread };
inline constexpr uint32_t kBuiltinDepth = 8;

class RuntimeCtx;
// A float built-in series, named by its member (&RuntimeCtx::volume).
using WholeSeries = Series<double> RuntimeCtx::*;

class RuntimeCtx {
 public:
  // `whole`: float series kept whole whatever `keep` says, for an indicator
  // that reads only those back by a window length.
  RuntimeCtx(CtxHandle ctx, Builtins keep, std::span<const WholeSeries> whole = {});

  CtxHandle ctx;
  Series<double> open, high, low, close, volume, hl2, hlc3, hlcc4, ohlc4;
  Series<std::optional<int64_t>> bar_index, last_bar_index, time, time_close;

  // Appends the bar at the cursor to every built-in series. Panics, before
  // any series changes, when there is no bar at the cursor.
  void update_builtins() {
    if (keep_ == Builtins::Unread) {
      check_bar_at_cursor();
    } else {
      append_bar_at_cursor();
    }
  }
  // What update_builtins does when the series are unread: only the check
  // that the bar exists. Inline, for the classes known to keep none.
  [[gnu::always_inline]] void check_bar_at_cursor() const {
    const Ctx& c = ctx.peek();
    const uint64_t index = c.bar_index;
    const uint64_t count = c.len();
    if (index >= count) [[unlikely]] no_bar(index, count);
  }

  // Appends bar `b`, which stands at `index` of a list of `count` bars.
  void append(const OhlcvBar& b, uint64_t index, uint64_t count);

 private:
  void append_bar_at_cursor();
  [[noreturn]] static void no_bar(uint64_t index, uint64_t count);

  Builtins keep_;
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
