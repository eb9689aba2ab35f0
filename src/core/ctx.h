// The bar cursor: one instrument, one bar reader and the bar the cursor
// stands on, in a reference-counted single-thread state shared by every
// Python Ctx object, a Backtest and every indicator object built on it.
//
// Interface for the code that works on a cursor natively (the indicator
// library, the backtester):
//
//   CtxHandle h = ctx_handle_from_py(obj);        // ctx_py.h; one more holder
//   std::optional<uint64_t> i = h.write()->next(); // move on (exclusive borrow)
//   auto st = h.read();                            // shared borrow
//   st->bar_index, st->is_initialized              // cursor position
//   st->bar()                                      // copy of the current bar
//   st->len(), st->timeframe(), st->sym            // list size, period, instrument
//   st->skip_target(skip)                          // where a skip lands
//   pump_bars(h, between, body)                    // the bars after the cursor, a window at a time
//
// A borrow is a guard object that lasts until it goes out of scope; a borrow
// that conflicts with one already held (a write while anything is held, or a
// read while a write is held) raises the panic exception. Keep each borrow to
// one step and never hold one while Python code can run (creating a Python
// object can run a finalizer that uses the same cursor).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/ohlcv.h"
#include "core/sym.h"
#include "base/shared.h"

namespace mivra {

// How far a skip moves the cursor.
struct CtxSkip {
  enum class Kind : uint8_t { End, Bars, BarIndex, OpenTimeEq, OpenTimeGeq };
  Kind kind = Kind::End;
  uint64_t n = 0;  // Bars: the count; BarIndex: the index
  DateTime t;      // OpenTimeEq / OpenTimeGeq: the open time

  static CtxSkip end() noexcept { return {}; }
  static CtxSkip bars(uint64_t n) noexcept { return {Kind::Bars, n, {}}; }
  static CtxSkip bar_index(uint64_t i) noexcept { return {Kind::BarIndex, i, {}}; }
  static CtxSkip open_time_eq(DateTime t) noexcept { return {Kind::OpenTimeEq, 0, t}; }
  static CtxSkip open_time_geq(DateTime t) noexcept { return {Kind::OpenTimeGeq, 0, t}; }
};

struct Ctx {
  Sym sym;                              // the cursor's own copy of the instrument
  std::unique_ptr<OhlcvReader> ohlcv;   // the bars; never null
  uint64_t bar_index = 0;               // the current bar; 0 while not started
  bool is_initialized = false;          // false until the cursor is put on a bar

  // The bar a move forward lands on: bar 0 until the cursor is started, the
  // one after bar_index from then on.
  uint64_t next_index() const noexcept { return is_initialized ? bar_index + 1 : 0; }
  // The number of bars from next_index() to the end of the list.
  uint64_t bars_ahead() const noexcept {
    const uint64_t first = next_index();
    const uint64_t count = len();
    return first < count ? count - first : 0;
  }

  // Moves to the next bar (bar 0 when not started) and returns its index;
  // nullopt, with nothing changed, when there is no next bar.
  std::optional<uint64_t> next();

  // Puts the cursor on bar i and marks it started (i is a bar of the list).
  void move_to(uint64_t i) noexcept {
    bar_index = i;
    is_initialized = true;
  }

  // A copy of the bar at bar_index (bar 0 before the first move). Panics
  // when the list has no bar there: an empty list, or one that shrank
  // through another handle after the cursor passed the new end.
  OhlcvBar bar() const;
  // The same, or nullopt when there is no bar at bar_index; the message that
  // says why.
  std::optional<OhlcvBar> find_bar() const { return ohlcv->get(bar_index); }
  std::string no_bar_message() const;

  // The number of bars and the period of the list.
  uint64_t len() const noexcept { return ohlcv->len(); }
  Timeframe timeframe() const { return ohlcv->timeframe(); }

  // The bar a skip lands on, never beyond the last bar; nullopt for a list
  // without bars. Bars(n) counts from bar_index even when not started; an
  // open time that no bar matches lands on the last bar.
  std::optional<uint64_t> skip_target(const CtxSkip& skip) const;

  // Puts the cursor on skip_target(skip) and marks it started; may move
  // backwards. Nothing changes on an empty list.
  void skip(const CtxSkip& skip);

  // Back before the first bar.
  void reset() noexcept {
    bar_index = 0;
    is_initialized = false;
  }

  // A second cursor at the same position over a duplicate of the reader
  // (for a shared list: the same bars).
  Ctx copy() const;
};

using CtxHandle = base::SharedCell<Ctx>;

// A window of the bars after a cursor, seen in place under the read lock of
// its list, which the window holds as long as it lives (see pump_bars).
class BarWindow {
 public:
  static constexpr size_t kSize = 256;

  // The bars from the cursor's next bar on, up to kSize of them.
  static BarWindow after_cursor(const CtxHandle& ctx) {
    auto c = ctx.write();
    const uint64_t first = c->next_index();
    return BarWindow(ctx, first, c->ohlcv->view(first, kSize));
  }
  BarWindow(const BarWindow&) = delete;
  BarWindow& operator=(const BarWindow&) = delete;

  uint64_t first() const noexcept { return first_; }         // the index of bar 0 of the window
  size_t size() const noexcept { return view_.size; }        // bars held, 0 to kSize
  uint64_t count() const noexcept { return view_.count; }    // bars of the list
  const OhlcvBar* data() const noexcept { return view_.bars; }
  const OhlcvBar& operator[](size_t k) const noexcept { return view_.bars[k]; }
  // One past the last bar of the list (for reading ahead).
  const OhlcvBar* list_end() const noexcept { return view_.bars + (view_.count - first_); }

  // Puts the cursor on bar k of the window (bar first() + k).
  void move_to(size_t k) const { ctx_->write()->move_to(first_ + k); }

 private:
  BarWindow(const CtxHandle& ctx, uint64_t first, OhlcvReader::View view)
      : ctx_(&ctx), first_(first), view_(std::move(view)) {}

  const CtxHandle* ctx_;
  uint64_t first_;
  OhlcvReader::View view_;
};

// The one walk of the bars after a cursor, behind every loop that runs a
// cursor to the end of its list (an indicator's collect, the backtest
// drivers). It hands `body` the remaining bars a window at a time, from the
// cursor's next bar (bar 0 when it was never started). The body moves the
// cursor itself through BarWindow::move_to, bar by bar or over a run of bars
// at once, before it works on them, so that a failing step leaves the cursor
// on the bar that failed; it returns false to stop the walk early.
//
// The body runs under the list's read lock and must run no Python code: the
// lock is taken once per window instead of once or twice per bar. Between
// two windows, with neither the lock nor the cursor held, `between` runs: a
// check that may throw to stop the walk (a Python face raises a pending
// KeyboardInterrupt there). The cursor then stands on the last bar done.
//
// What `between` runs is the program's signal handlers: Python code that may
// do anything. It may change or empty the caller's lists and objects, use the
// object running the loop (call it again, even start another loop on it),
// move the cursor, or add bars to the list or remove them. So a loop holds
// nothing across it that such code could take away or change under it: its
// inputs are its own (copied or converted before the walk starts), the faces
// give back their borrows of the object for the length of the check and take
// them again after, and every window is read afresh from wherever the cursor
// then stands. A window shorter than kSize ends the walk: the list ended with
// it, and only Python code changes a list, which runs at most in `between`.
template <class Between, class Body>
void pump_bars(const CtxHandle& ctx, Between&& between, Body&& body) {
  for (;;) {
    {
      const BarWindow window = BarWindow::after_cursor(ctx);
      if (window.size() == 0 || !body(window) || window.size() < BarWindow::kSize) return;
    }
    between();
  }
}

// What a driver runs between two windows (see pump_bars); it may throw.
using BetweenWindows = std::function<void()>;
inline void nothing_between() noexcept {}

// A new cursor state over `ohlcv` (a new empty list when absent) with a copy
// of `sym` (Sym() when absent), not started. Returns the state and the
// handle on its list.
struct NewCtx {
  CtxHandle ctx;
  ArcOhlcv ohlcv;
};
NewCtx ctx_new(std::optional<ArcOhlcv> ohlcv, std::optional<Sym> sym);

}  // namespace mivra
