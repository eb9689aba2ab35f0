// Performance figures of a strategy from plain numbers.
//
// One implementation of every formula: the module functions, the Backtest
// ratio methods and properties and the text report all call these. Nothing is
// checked: NaN and the infinities run through, a guarded zero divisor (0.0 or
// -0.0) gives NaN, a NaN divisor passes its guard, and an unguarded division
// gives whatever the hardware gives. Every operation runs in the order written
// in the .cpp file; results are reproduced bit for bit by the tests.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/metrics.h"  // annualization_factor: the one copy of that rule

namespace mivra::metrics {

using Values = std::span<const double>;

// Sums run left to right from -0.0, so an empty sum is -0.0.
double sum(Values xs) noexcept;
// sum / count; NaN for no values.
double mean(Values xs) noexcept;
// Population variance around `m`: squared differences summed, over the count.
double variance(Values xs, double m) noexcept;

// Profit of closed trades: wins above 0, the smallest of two or more wins
// dropped; see the .cpp file for the steps.
double expectancy(Values pnl);
double expectancy_score(double expectancy, double opportunity_bars) noexcept;
double pnl(double qty, double entry_price, double current_price) noexcept;
double profit_factor(double gross_profit, double gross_loss) noexcept;
double long_net_profit_ratio(double long_net_profit, double short_net_profit) noexcept;
double win_rate(uint64_t profitable_trades, uint64_t total_trades) noexcept;
double avg_trade(double net_profit, uint64_t closed_trades) noexcept;
double avg_winning_trade(double gross_profit, uint64_t winning_trades) noexcept;
double avg_losing_trade(double gross_loss, uint64_t losing_trades) noexcept;
double avg_win_loss_ratio(double avg_winning_trade, double avg_losing_trade) noexcept;
double sharpe_ratio(double mean_returns, double std_returns, double risk_free_rate) noexcept;
double sortino_ratio(double mean_returns, double negative_returns_stdev, double risk_free_rate) noexcept;
// No annualization in these three: the backtester scales by its own factor.
double sharpe_ratio_from_returns(Values returns, double risk_free_rate) noexcept;
double sortino_ratio_from_returns(Values returns, double risk_free_rate) noexcept;
double omega_ratio_from_returns(Values returns, double risk_free_rate) noexcept;
double omega_ratio(double positive_returns_sum, double negative_returns_sum, double risk_free_rate) noexcept;
double net_profit_pct(double net_profit, double initial_capital) noexcept;
double gross_profit_pct(double gross_profit, double initial_capital) noexcept;
double gross_loss_pct(double gross_loss, double initial_capital) noexcept;
double long_net_profit_pct(double long_net_profit, double initial_capital) noexcept;
double short_net_profit_pct(double short_net_profit, double initial_capital) noexcept;
double accuracy(double tp_count, double fp_count, double fn_count, double tn_count) noexcept;
double precision(double tp_count, double fp_count) noexcept;
double recall(double tp_count, double fn_count) noexcept;
double f1(double precision, double recall) noexcept;
// Largest fall from a running peak, as a fraction of the peak; NaN and
// infinite entries are skipped.
double max_drawdown_from_equity(Values equity) noexcept;

// (e[i+1] - e[i]) / e[i] for each pair of neighbours: one value fewer than
// the equity entries, none for fewer than two. Written into `out` (cleared
// first) so that a caller may reuse its buffer.
void returns_from_equity(Values equity, std::vector<double>& out);

}  // namespace mivra::metrics
