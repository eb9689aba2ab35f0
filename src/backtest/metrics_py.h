// The module-level metric functions of mivra_core, one method definition
// each; src/core/module.cpp registers them in its fixed order.
#pragma once

#include <Python.h>

namespace mivra::metric_functions {

extern PyMethodDef expectancy, expectancy_score, pnl, profit_factor, long_net_profit_ratio, win_rate, avg_trade,
    avg_winning_trade, avg_losing_trade, avg_win_loss_ratio, sharpe_ratio, sortino_ratio, sharpe_ratio_from_returns,
    sortino_ratio_from_returns, omega_ratio_from_returns, omega_ratio, net_profit_pct, gross_profit_pct,
    gross_loss_pct, long_net_profit_pct, short_net_profit_pct, accuracy, precision, recall, f1,
    annualization_factor, max_drawdown_from_equity;

}  // namespace mivra::metric_functions
