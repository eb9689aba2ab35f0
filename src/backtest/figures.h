// The result figures of a backtest that the Python class and the text report
// both show: put together in one place from the record by the shared metric
// rules, and listed once in a field table that the properties follow.
#pragma once

#include <cstdint>
#include <tuple>

#include "base/field.h"

namespace mivra {

struct Backtest;

// Each a few operations on the record's running sums: cheap enough to fill
// whole for the read of one property. The ratio methods, which walk the
// equity list, stay on the Backtest.
struct Figures {
  double open_profit;
  double net_profit;
  double net_profit_pct;  // fractions of the initial capital
  double gross_profit;
  double gross_profit_pct;
  double gross_loss;  // a positive sum
  double gross_loss_pct;
  // Open trades count in the divisor: a run with only open trades has a win
  // rate of 0, not NaN.
  double win_rate;
  double profit_factor;
  double avg_trade;
  double avg_winning_trade;
  double avg_losing_trade;
  double avg_win_loss_ratio;
  // The counts behind them, which the report shows and no property does.
  uint64_t closed_trades;
  uint64_t winning_trades;
  uint64_t losing_trades;

  static Figures of(const Backtest& bt) noexcept;
};

// The figures that are properties, in the order the class lists them.
inline constexpr auto kFigureFields = std::make_tuple(
    base::field("open_profit", &Figures::open_profit), base::field("net_profit", &Figures::net_profit),
    base::field("net_profit_pct", &Figures::net_profit_pct), base::field("gross_profit", &Figures::gross_profit),
    base::field("gross_profit_pct", &Figures::gross_profit_pct), base::field("gross_loss", &Figures::gross_loss),
    base::field("gross_loss_pct", &Figures::gross_loss_pct), base::field("win_rate", &Figures::win_rate),
    base::field("profit_factor", &Figures::profit_factor), base::field("avg_trade", &Figures::avg_trade),
    base::field("avg_winning_trade", &Figures::avg_winning_trade),
    base::field("avg_losing_trade", &Figures::avg_losing_trade),
    base::field("avg_win_loss_ratio", &Figures::avg_win_loss_ratio));

}  // namespace mivra
