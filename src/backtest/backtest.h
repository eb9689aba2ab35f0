// The state of one backtest and its per-bar steps.
//
// Native interface for a bar loop (the Python class, the signal drivers):
//
//   BacktestHandle bt = ...;              // shared with the Python Backtest object
//   ctx.write()->next();                  // the caller moves the cursor first
//   bt.write()->on_bar_open();            // equity entries appended, orders filled at the open
//   ...                                   // signals, indicator computations
//   bt.write()->on_bar_close();           // orders filled at the close when configured so
//
// Neither hook moves the cursor; both read it, so the caller must not hold
// the cursor state exclusively while calling them. A hook fails (throws)
// with nothing changed when there is no bar at the cursor.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "backtest/list.h"
#include "backtest/orderbook.h"
#include "backtest/signal.h"
#include "backtest/trade.h"
#include "base/error.h"
#include "base/shared.h"
#include "core/ctx.h"

namespace mivra {

// To the nearest whole number, halves away from zero (as std::round, without
// a library call: the bar loop rounds two prices per bar).
inline double round_half_away(double x) noexcept {
  // From 2^52 on every double is whole; NaN and the infinities stay too.
  if (!(std::fabs(x) < 4503599627370496.0)) return x;
  const double whole = static_cast<double>(static_cast<int64_t>(x));
  // x - whole is the exact fraction, so 0.49999999999999994 stays below a half.
  // The step away from zero is 0 or 1 without a branch: bar prices make the
  // halves fall in no pattern a predictor could learn. Adding a zero leaves
  // `whole` as it is; the sign is set last.
  const double step = static_cast<double>(std::fabs(x - whole) >= 0.5);
  return std::copysign(whole + std::copysign(step, x), x);  // -0.3 gives -0.0, as std::round does
}

// round(value / min_tick) * min_tick.
inline double round_to_min_tick(double value, double min_tick) noexcept {
  return round_half_away(value / min_tick) * min_tick;
}

// round(size * qty_scale + 2^-52) / qty_scale: the 2^-52 term makes a
// product of exactly -0.5 round to zero and one just below 0.5 round up.
inline double round_contracts(double size, double qty_scale) noexcept {
  return round_half_away(size * qty_scale + 2.220446049250313e-16) / qty_scale;
}

// A signal whose size can never become a finite order: a Size or EquityPct
// payload that is not finite, or a Size whose rounded quantity is not.
class SignalSizeError : public base::ValueError {
 public:
  SignalSizeError() : base::ValueError("signal size must be finite") {}
};

// Refuses (SignalSizeError) a signal whose size can never become a finite
// order with the quantity scale `qty_scale`.
void check_signal_size(const Signal& s, double qty_scale);

// One bar's signal as a bar step reads it: its kind, its payload and the
// text of its id, or no signal (16 bytes an item). The id text is held by
// address, with the kind and a presence bit in the low bits that its
// alignment leaves free; whoever makes an item keeps that text alive while
// the item is used (see SignalCopies).
class SignalItem {
 public:
  SignalItem() noexcept = default;
  // `id`: nullptr for a signal without one.
  static SignalItem of(SignalKind kind, double value, const std::string* id) noexcept {
    return SignalItem(reinterpret_cast<uintptr_t>(id) | kPresentBit | static_cast<uintptr_t>(kind), value);
  }
  // The item of a signal that outlives it.
  static SignalItem of(const Signal& s) noexcept { return of(s.kind, s.value, s.id ? &*s.id : nullptr); }

  // False: no signal for this bar.
  bool present() const noexcept { return (bits_ & kPresentBit) != 0; }
  SignalKind kind() const noexcept { return static_cast<SignalKind>(bits_ & kKindBits); }
  // The id text; nullptr when the signal has none.
  const std::string* id() const noexcept { return reinterpret_cast<const std::string*>(bits_ & ~kLowBits); }
  double value() const noexcept { return value_; }
  // The same signal as far as a bar step can tell (or both none).
  bool same(const SignalItem& o) const noexcept {
    return bits_ == o.bits_ && std::bit_cast<uint64_t>(value_) == std::bit_cast<uint64_t>(o.value_);
  }

 private:
  static constexpr uintptr_t kKindBits = 3;
  static constexpr uintptr_t kPresentBit = 4;
  static constexpr uintptr_t kLowBits = 7;
  static_assert(alignof(std::string) > kLowBits);
  SignalItem(uintptr_t bits, double value) noexcept : bits_(bits), value_(value) {}
  uintptr_t bits_ = 0;
  double value_ = 0.0;
};

// Copies of the id texts of the signals a run reads, made before the run
// starts: its items then depend on no signal object, which Python code run
// between two windows of bars could change or free. A long list mostly
// repeats a few objects, so the id of an object is copied once (and again
// only when it has been set since), however many items hold it. An id short
// enough to sit in the string itself, with no text on the heap, is copied
// each time instead: such a copy costs no more than finding an earlier one.
// A bar step reads only the text, so which copy an item holds changes
// nothing.
//
// Objects are known by their address: each object passed to item_of must
// stay alive until the last call (another object could take its address).
class SignalCopies {
 public:
  // `items`: how many items at the most will be made (a hint).
  explicit SignalCopies(size_t items = 0) noexcept : items_(items) {}
  SignalItem item_of(const Signal& s) {
    return SignalItem::of(s.kind, s.value, s.id ? text_of(s) : nullptr);
  }

 private:
  static constexpr size_t kInlineChars = std::string().capacity();
  struct Copy {
    const std::string* text;
    uint64_t writes;  // signal_text_writes() when the object's id was last found to be this text
  };
  const std::string* text_of(const Signal& s);

  std::deque<std::string> ids_;  // a deque: an added text never moves
  std::unordered_map<const Signal*, Copy> by_object_;  // the objects with an id longer than kInlineChars
  size_t items_;
};

// The items of a signal list, one per bar, converted before the run. A long
// list mostly repeats a few signals, so the items are kept as runs (where a
// different item starts, and the item); a list whose runs are short is kept
// item by item instead (the runs would cost more memory than they save).
class SignalSequence {
 public:
  // Room for `count` items, the number the caller will have added by
  // finish().
  explicit SignalSequence(uint64_t count) : copies_(static_cast<size_t>(count)), count_(count), run_limit_(count / 8) {}

  // Item i is a new signal (nullptr for none): the items from the one added
  // last up to i repeat it. Indices grow from call to call, from 0.
  void add(uint64_t i, const Signal* s) {
    if (!flat_ && runs_.size() == run_limit_) [[unlikely]] keep_flat();
    const SignalItem item = s == nullptr ? SignalItem() : copies_.item_of(*s);
    if (flat_) {
      items_.resize(static_cast<size_t>(i), last_);
      items_.push_back(item);
    } else {
      runs_.push_back({i, item});
    }
    last_ = item;
  }
  // The items up to `count` repeat the one added last.
  void finish() {
    if (flat_) items_.resize(static_cast<size_t>(count_), last_);
  }
  uint64_t size() const noexcept { return count_; }

  // Items [first, first + out.size()), in order of the calls.
  void fill(uint64_t first, std::span<SignalItem> out);

 private:
  struct Run {
    uint64_t first;  // index of the run's first item
    SignalItem item;
  };
  void keep_flat();

  SignalCopies copies_;
  uint64_t count_;
  size_t run_limit_;
  SignalItem last_;
  bool flat_ = false;
  std::vector<Run> runs_;
  std::vector<SignalItem> items_;
  size_t next_run_ = 0;  // the first run fill() has not started
  SignalItem current_;   // the item of the run fill() is in
};

// A signal keyed to a bar that the cursor stands on or has passed.
class SignalKeyError : public base::ValueError {
 public:
  SignalKeyError(uint64_t key, uint64_t bar_index);
};

struct Backtest {
  CtxHandle ctx;
  double initial_capital = 1000.0;
  bool process_orders_on_close = false;
  bool debug = false;
  double risk_free_rate = 0.0;
  double annualization_factor = kNaN;
  // The instrument of a Ctx never changes, so its steps are read once.
  double min_tick = kNaN;
  double min_qty = kNaN;
  OrderBook order_book;

  double current_price = kNaN;   // rounded close of the last bar that had one
  List<Trade> open_trades;       // oldest first
  // How many of the newest open trades have had no close since their fill
  // (trades are added at the back and keep their order, so these are last).
  size_t unpriced_trades = 0;
  List<Trade> closed_trades;     // closed trades and closed parts, in closing order
  List<double> equity_list;      // initial + net + open profit, one per bar-open step
  List<double> net_equity_list;  // initial + net profit, one per bar-open step
  double open_profit = 0.0;
  double net_profit = 0.0;
  double gross_profit = 0.0;
  double gross_loss = 0.0;  // a positive sum
  uint64_t winning_trades = 0;
  uint64_t losing_trades = 0;  // pnl not > 0, so break-even trades count here
  double position_size = 0.0;
  double last_equity_pct = 0.0;

  // Checks the instrument (panics "Ctx Symbol is not suitable for
  // backtesting, ..." or "min_qty must be greater than 0.0") and fills in the
  // defaults: risk_free_rate 0.0 and the timeframe's annualization factor
  // when absent or NaN (which fails for a timeframe without a time span).
  static Backtest create(CtxHandle ctx, double initial_capital, bool process_orders_on_close, bool debug,
                         std::optional<double> risk_free_rate, std::optional<double> annualization_factor);

  // The two per-bar hooks (see the top of this file).
  void on_bar_open();
  void on_bar_close();

  // Turns a signal into at most one queued order; prints the trace line when
  // `debug` is set. Throws SignalSizeError, with nothing changed, for a
  // signal that check_signal_size refuses.
  void signal(const Signal& s);

  // The drivers: each moves the cursor itself and runs, for every bar from
  // the cursor's next bar on, the bar-open step, the bar's signal if any and
  // the bar-close step. They stop quietly after the last bar. The signals,
  // converted before the run, must have passed check_signal_size.
  // `between` runs between two windows of bars (see pump_bars): when it
  // throws, the run stops there with the cursor on the last bar done.
  //
  // One bar per item of `signals`, in order; an item without signal runs
  // the bar without one, and the run ends with the items.
  void signal_list(SignalSequence& signals, const BetweenWindows& between = nothing_between);
  // Signals keyed by absolute bar index, sorted by key: every bar up to the
  // last one runs; keys past it are never used. Throws SignalKeyError, with
  // nothing changed, for a key of a bar that the cursor has already reached.
  void signal_dict(std::span<const std::pair<uint64_t, SignalItem>> by_bar,
                   const BetweenWindows& between = nothing_between);
  // No signals, up to and including the skip's target bar; nothing when the
  // target is not ahead of the cursor.
  void skip(const CtxSkip& target, const BetweenWindows& between = nothing_between);
  // Moves the cursor one bar and runs the bar-open step; nullopt, with
  // nothing changed, at the end of the bars.
  std::optional<uint64_t> step_open();

  // initial_capital + net_profit + open_profit: the equity as last marked.
  double marked_equity() const noexcept { return initial_capital + net_profit + open_profit; }
  // The last equity entry, or initial_capital while there is none.
  double equity() const noexcept { return equity_list.empty() ? initial_capital : equity_list.back(); }
  double net_equity() const noexcept { return net_equity_list.empty() ? initial_capital : net_equity_list.back(); }

  // Results that walk the lists, which the Python class and the text report
  // both show (the figures from the running sums are Figures, figures.h).
  std::vector<double> returns() const;     // bar-to-bar returns of the equity list
  std::vector<double> closed_pnl() const;  // profits of the closed trades, in closing order
  // The ratios scale by the annualization factor itself, not its root.
  double sharpe_ratio() const;
  double sortino_ratio() const;
  double expectancy() const;

 private:
  Backtest(CtxHandle c, OrderBook book) : ctx(std::move(c)), order_book(std::move(book)) {}

  // The bar at the cursor and its index; throws when there is none.
  std::pair<OhlcvBar, uint64_t> bar_at_cursor() const;
  // The bar's close rounded to the price step; NaN when it has none.
  double close_price(const OhlcvBar& bar) const noexcept;
  // Refreshes current_price from the bar's rounded close.
  void update_price(double close) noexcept;
  // `close`: close_price(bar).
  void open_step(const OhlcvBar& bar, double close, uint64_t bar_index);
  void close_step(const OhlcvBar& bar, uint64_t bar_index);
  void signal_at(const SignalItem& s, uint64_t bar_index);
  // A long run repeats its equity-percent signals on most bars: the repeat
  // filter drops them before an order request is built (unless the trace
  // is on, which shows each of them).
  bool repeated(const SignalItem& s) const noexcept {
    return s.kind() == SignalKind::EquityPct && !debug && std::fabs(s.value() - last_equity_pct) < 0.00001;
  }
  std::optional<OrderConfig> equity_pct_order(double equity_pct, uint64_t bar_index);
  void trace(uint64_t bar_index, const std::optional<OrderConfig>& request) const;
  // The loop behind the drivers. `items(first, out)` writes the signal items
  // of bars first, first + 1, ... into `out` and returns how many it wrote:
  // fewer than out.size() ends the run after those bars.
  template <class Items>
  void drive(uint64_t max_bars, const BetweenWindows& between, Items&& items);
  // No signal, or one the repeat filter drops.
  bool quiet(const SignalItem& item) const noexcept;
  // The open steps of n bars in a row that have no order to fill and no
  // signal to take (fill at the open), `closes` their close_price.
  void mark_quiet_bars(const double* closes, size_t n);
  // The number of bars after the cursor.
  uint64_t bars_ahead() const;

  // Order execution. Fills the queued orders at the bar's open (close when
  // filling on close), then marks the open trades to market. Inline: a bar
  // loop runs it on every bar, mostly with no order waiting.
  [[gnu::always_inline]] void process_orders(const OhlcvBar& bar, uint64_t bar_index) {
    if (!order_book.queue.empty()) [[unlikely]] fill_orders(bar, bar_index);
    mark_to_market(!std::isnan(bar.close));
  }
  // `has_close`: the bar being stepped has a close, which is then
  // current_price and comes after every fill so far.
  [[gnu::always_inline]] void mark_to_market(bool has_close) {
    if (has_close) unpriced_trades = 0;
    open_profit = marked_open_profit<true>(current_price, unpriced_trades, open_profit);
    if (!equity_list.empty()) equity_list.back() = (initial_capital + net_profit) + open_profit;
    if (!net_equity_list.empty()) net_equity_list.back() = initial_capital + net_profit;
  }
  // Marking to market, for a bar step and for a run of quiet bars: the open
  // profit with the open trades valued at `price`, except the `unpriced`
  // newest, which no close has been seen for since their fill: a trade is
  // never valued at a price from before it existed, so those stand at their
  // entry price (a profit of zero) until a close comes. `Keep` stores each
  // trade's value in its pnl, after checking that it is active.
  //
  // Without a close seen yet (`price` NaN) there is nothing to value at: the
  // trades keep their marks and `open` is returned as it is. A missing close
  // otherwise leaves the last one in `price`, which reproduces the last
  // marks of the trades that were open then.
  template <bool Keep>
  [[gnu::always_inline]] double marked_open_profit(double price, size_t unpriced, double open) {
    if (std::isnan(price)) return open;
    double sum = 0.0;
    const auto mark = [&](Trade& trade, bool at_entry) {
      if constexpr (Keep) {
        if (!trade.is_active()) [[unlikely]] inactive_trade_marked();
      }
      const double pnl = trade.pnl_at(at_entry ? trade.entry->price : price);
      if constexpr (Keep) trade.pnl = pnl;
      sum += pnl;
    };
    const auto first_unpriced = open_trades.end() - static_cast<std::ptrdiff_t>(unpriced);
    for (auto t = open_trades.begin(); t != first_unpriced; ++t) mark(*t, false);
    for (auto t = first_unpriced; t != open_trades.end(); ++t) mark(*t, true);
    return sum;
  }
  // The rest of order execution (orderbook.cpp).
  void fill_orders(const OhlcvBar& bar, uint64_t bar_index);
  [[noreturn]] static void inactive_trade_marked();
  std::optional<TradeError> execute(const Order& order, uint64_t bar_index);
  // The bar an order filled on `fill_bar` was given on.
  uint64_t order_bar(uint64_t fill_bar) const noexcept;
  std::optional<TradeError> open_trade(double size, const FillText& tag, uint64_t bar_index);
  std::optional<TradeError> close_trade(Trade&& trade, const FillText& tag, uint64_t bar_index);
};

using BacktestHandle = base::SharedCell<Backtest>;

}  // namespace mivra
