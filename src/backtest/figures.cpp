/*
 * Derives a backtest's figures from the record's running sums and trade counts through the metrics
 * rules, with no walk over the equity list.
 */
#include "backtest/figures.h"

#include "backtest/backtest.h"
#include "backtest/metrics.h"

namespace mivra {

Figures Figures::of(const Backtest& bt) noexcept {
  // Only closed trades divide net profit for the average trade, while the win rate also counts the
  // open trades.
  const uint64_t closed = bt.closed_trades.size();
  // Kept in locals because the win/loss ratio reuses both averages; a zero count gives NaN, and
  // 300 of gross profit over 3 wins gives 100.
  const double avg_winning = metrics::avg_winning_trade(bt.gross_profit, bt.winning_trades);
  const double avg_losing = metrics::avg_losing_trade(bt.gross_loss, bt.losing_trades);
  return {
      .open_profit = bt.open_profit,
      .net_profit = bt.net_profit,
      .net_profit_pct = metrics::net_profit_pct(bt.net_profit, bt.initial_capital),
      .gross_profit = bt.gross_profit,
      .gross_profit_pct = metrics::gross_profit_pct(bt.gross_profit, bt.initial_capital),
      .gross_loss = bt.gross_loss,
      .gross_loss_pct = metrics::gross_loss_pct(bt.gross_loss, bt.initial_capital),
      .win_rate = metrics::win_rate(bt.winning_trades, closed + bt.open_trades.size()),
      .profit_factor = metrics::profit_factor(bt.gross_profit, bt.gross_loss),
      .avg_trade = metrics::avg_trade(bt.net_profit, closed),
      .avg_winning_trade = avg_winning,
      .avg_losing_trade = avg_losing,
      .avg_win_loss_ratio = metrics::avg_win_loss_ratio(avg_winning, avg_losing),
      .closed_trades = closed,
      .winning_trades = bt.winning_trades,
      .losing_trades = bt.losing_trades,
  };
}

}  // namespace mivra
