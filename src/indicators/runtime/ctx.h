// The runtime context of an indicator object: its view of the shared cursor
// and the built-in series that mirror the bar it stands on (open, close,
// hl2, bar_index, time, ...), plus the bar loop behind every `collect`.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "core/ctx.h"
#include "indicators/runtime/hooks.h"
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
  std::optional<BacktestHandle> backtest;  // never filled from Python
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

// Bars of a cursor's list read a window at a time, under one lock of the
// list each: the loop of `collect` then pays for the lock once per window
// instead of twice per bar.
//
// The count read with a window is the count at every pass through it: only
// Python code changes a bar list, and none runs inside the loop.
class BarWindow {
 public:
  // Bar i of the cursor's list, or nullptr when i is at or past the end;
  // `count` receives the number of bars.
  const OhlcvBar* fetch(const Ctx& c, uint64_t i, uint64_t& count) {
    if (i - lo_ < n_) {
      count = count_;
      return &buf_[i - lo_];
    }
    return refill(c, i, count);
  }

 private:
  const OhlcvBar* refill(const Ctx& c, uint64_t i, uint64_t& count);

  static constexpr size_t kSize = 256;
  std::array<OhlcvBar, kSize> buf_;
  uint64_t lo_ = 0;     // index of buf_[0]
  uint64_t n_ = 0;      // bars held
  uint64_t count_ = 0;  // number of bars of the list when read
};

// The loop of every `collect`: moves the cursor to each remaining bar (from
// bar 0 when it was never started), runs the backtest's bar-open step, the
// built-in update and `evaluate(i)`, then the bar-close step. The cursor is
// held only while it moves, so hooks and computations may read it. Ends on
// the last bar; when no bar remains nothing changes.
template <class Evaluate>
void run_bar_loop(const CtxHandle& ctx, const std::optional<BacktestHandle>& backtest, RuntimeCtx& rt,
                  Evaluate&& evaluate) {
  BarWindow window;
  for (;;) {
    const OhlcvBar* bar;
    uint64_t i;
    uint64_t count;
    {
      auto c = ctx.write();
      i = c->is_initialized ? c->bar_index + 1 : 0;
      bar = window.fetch(*c, i, count);
      if (bar == nullptr) return;
      c->bar_index = i;
      c->is_initialized = true;
    }
    if (backtest) on_bar_open(*backtest);
    rt.append(*bar, i, count);
    evaluate(i);
    if (backtest) on_bar_close(*backtest);
  }
}

// Bars remaining for a loop starting now (a size hint for results).
uint64_t bars_remaining(const CtxHandle& ctx);

}  // namespace mivra::indicators
