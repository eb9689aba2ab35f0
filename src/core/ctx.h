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
//
// A borrow is a guard object that lasts until it goes out of scope; a borrow
// that conflicts with one already held (a write while anything is held, or a
// read while a write is held) raises the panic exception. Keep each borrow to
// one step and never hold one while Python code can run (creating a Python
// object can run a finalizer that uses the same cursor).
#pragma once

#include <cstdint>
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

  // Moves to the next bar (bar 0 when not started) and returns its index;
  // nullopt, with nothing changed, when there is no next bar. Takes the
  // list's read lock once.
  std::optional<uint64_t> next();

  // A copy of the bar at bar_index (bar 0 before the first move). Panics
  // when the list has no bar there: an empty list, or one that shrank
  // through another handle after the cursor passed the new end.
  OhlcvBar bar() const;
  // The same, or nullopt when there is no bar at bar_index; the message that
  // says why.
  std::optional<OhlcvBar> find_bar() const { return ohlcv->get(bar_index); }
  std::string no_bar_message() const;

  // The number of bars and the period of the list.
  uint64_t len() const { return ohlcv->len(); }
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

// A new cursor state over `ohlcv` (a new empty list when absent) with a copy
// of `sym` (Sym() when absent), not started. Returns the state and the
// handle on its list.
struct NewCtx {
  CtxHandle ctx;
  ArcOhlcv ohlcv;
};
NewCtx ctx_new(std::optional<ArcOhlcv> ohlcv, std::optional<Sym> sym);

}  // namespace mivra
