// The state of one backtest and its per-bar steps.
//
// Native interface for a bar loop (the indicator library's `collect`, the
// Python class, the signal drivers):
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

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "backtest/orderbook.h"
#include "base/error.h"
#include "base/shared.h"
#include "backtest/signal.h"
#include "backtest/trade.h"
#include "core/ctx.h"

namespace mivra {

// round(value / min_tick) * min_tick, halves away from zero.
double round_to_min_tick(double value, double min_tick) noexcept;
// round(size * qty_scale + 2^-52) / qty_scale: the 2^-52 term makes a
// product of exactly -0.5 round to zero and one just below 0.5 round up.
double round_contracts(double size, double qty_scale) noexcept;

// A signal whose size can never become a finite order: a Size or EquityPct
// payload that is not finite, or a Size whose rounded quantity is not.
class SignalSizeError : public base::ValueError {
 public:
  SignalSizeError() : base::ValueError("signal size must be finite") {}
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

  double current_price = kNaN;      // rounded close of the last bar that had one
  std::vector<Trade> open_trades;   // oldest first
  std::vector<Trade> closed_trades; // closed trades and closed parts, in closing order
  std::vector<double> equity_list;      // initial + net + open profit, one per bar-open step
  std::vector<double> net_equity_list;  // initial + net profit, one per bar-open step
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
  // signal that check_signal refuses.
  void signal(const Signal& s);
  // The SignalSizeError check alone, so that a list can be checked whole
  // before any bar runs.
  void check_signal(const Signal& s) const;

  // Runs one bar per item from the cursor's next bar on (open step, the
  // item's signal if any, close step); stops quietly at the last bar. The
  // items must have passed check_signal.
  void signal_list(std::span<const std::optional<Signal>> signals);
  // The same with signals keyed by absolute bar index, sorted by key: bars
  // from the cursor's next bar to the last one run, each with its keyed
  // signal if any; keys past the last bar are never used. Throws
  // SignalKeyError, with nothing changed, for a key of a bar that the cursor
  // has already reached.
  void signal_dict(std::span<const std::pair<uint64_t, Signal>> by_bar);
  // Bar steps without signals from the cursor's next bar up to and including
  // the skip's target; nothing when the target is not ahead of the cursor.
  void skip(const CtxSkip& target);
  // Moves the cursor one bar and runs the bar-open step; nullopt, with
  // nothing changed, at the end of the bars.
  std::optional<uint64_t> step_open();

  // initial_capital + net_profit + open_profit: the equity as last marked.
  double marked_equity() const noexcept { return initial_capital + net_profit + open_profit; }
  // The last equity entry, or initial_capital while there is none.
  double equity() const noexcept { return equity_list.empty() ? initial_capital : equity_list.back(); }
  double net_equity() const noexcept { return net_equity_list.empty() ? initial_capital : net_equity_list.back(); }

 private:
  Backtest(CtxHandle c, OrderBook book) : ctx(std::move(c)), order_book(std::move(book)) {}

  // Reads the bar at the cursor (throws when there is none) and refreshes
  // current_price and the fill price. Returns the cursor's bar index.
  uint64_t update_price();
  std::optional<OrderConfig> equity_pct_order(double equity_pct, uint64_t bar_index);
  void trace(uint64_t bar_index, const std::optional<OrderConfig>& request) const;
  void bar_step(const Signal* signal);

  // Order execution (orderbook.cpp).
  void process_orders(uint64_t bar_index);
  std::optional<TradeError> execute(const Order& order, uint64_t bar_index);
  void mark_to_market();
  TradeEvent fill_event(const std::optional<std::string>& tag, uint64_t bar_index) const;
  std::optional<TradeError> open_trade(double size, const std::optional<std::string>& tag, uint64_t bar_index);
  std::optional<TradeError> close_trade(Trade trade, const std::optional<std::string>& tag, uint64_t bar_index);
};

using BacktestHandle = base::SharedCell<Backtest>;

}  // namespace mivra
