#include "backtest/metrics.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

namespace mivra::metrics {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A division whose divisor is guarded: 0.0 and -0.0 give NaN, a NaN divisor
// passes and makes the result NaN on its own.
double guarded_div(double a, double b) noexcept { return b == 0.0 ? kNaN : a / b; }

double count_div(double a, uint64_t n) noexcept { return n == 0 ? kNaN : a / static_cast<double>(n); }

// Mean and population variance of the values that `keep` selects, in input
// order, without copying them out: two passes over the same values.
template <class Keep>
double selected_variance(Values xs, Keep keep, double& mean_out) noexcept {
  double s = -0.0;
  uint64_t n = 0;
  for (double x : xs) {
    if (keep(x)) {
      s += x;
      ++n;
    }
  }
  const double m = s / static_cast<double>(n);
  double sq = -0.0;
  for (double x : xs) {
    if (keep(x)) {
      const double d = x - m;
      sq += d * d;
    }
  }
  mean_out = m;
  return sq / static_cast<double>(n);
}

}  // namespace

double sum(Values xs) noexcept {
  double s = -0.0;
  for (double x : xs) s += x;
  return s;
}

double mean(Values xs) noexcept { return sum(xs) / static_cast<double>(xs.size()); }

double variance(Values xs, double m) noexcept {
  double sq = -0.0;
  for (double x : xs) {
    const double d = x - m;
    sq += d * d;
  }
  return sq / static_cast<double>(xs.size());
}

double expectancy(Values pnl) {
  // A win is a value above 0; zero, losses and NaN all count as losses, so
  // the sort below only ever meets numbers.
  std::vector<double> wins;
  double loss_sum = -0.0;
  uint64_t nl = 0;
  for (double x : pnl) {
    if (x > 0.0) {
      wins.push_back(x);
    } else {
      loss_sum += x;
      ++nl;
    }
  }
  // The smallest of two or more wins is left out: the published rule does
  // not let the weakest winner flatter the figure.
  std::sort(wins.begin(), wins.end(), std::greater<>());
  if (wins.size() >= 2) wins.pop_back();
  const double nw = static_cast<double>(wins.size());
  const double n = static_cast<double>(wins.size() + nl);
  const double win_share = nw / n;
  const double loss_share = static_cast<double>(nl) / n;
  const double avg_win = sum(wins) / nw;
  const double avg_loss = loss_sum / static_cast<double>(nl);
  return (avg_win * win_share + loss_share * avg_loss) / std::fabs(avg_loss);
}

double expectancy_score(double expectancy, double opportunity_bars) noexcept { return expectancy * opportunity_bars; }

double pnl(double qty, double entry_price, double current_price) noexcept { return qty * (current_price - entry_price); }

double profit_factor(double gross_profit, double gross_loss) noexcept { return guarded_div(gross_profit, gross_loss); }

double long_net_profit_ratio(double long_net_profit, double short_net_profit) noexcept {
  return guarded_div(-long_net_profit, short_net_profit);
}

double win_rate(uint64_t profitable_trades, uint64_t total_trades) noexcept {
  return count_div(static_cast<double>(profitable_trades), total_trades);
}

double avg_trade(double net_profit, uint64_t closed_trades) noexcept { return count_div(net_profit, closed_trades); }

double avg_winning_trade(double gross_profit, uint64_t winning_trades) noexcept {
  return count_div(gross_profit, winning_trades);
}

double avg_losing_trade(double gross_loss, uint64_t losing_trades) noexcept {
  return count_div(gross_loss, losing_trades);
}

double avg_win_loss_ratio(double avg_winning_trade, double avg_losing_trade) noexcept {
  return guarded_div(avg_winning_trade, avg_losing_trade);
}

double sharpe_ratio(double mean_returns, double std_returns, double risk_free_rate) noexcept {
  return guarded_div(mean_returns - risk_free_rate, std_returns);
}

double sortino_ratio(double mean_returns, double negative_returns_stdev, double risk_free_rate) noexcept {
  return guarded_div(mean_returns - risk_free_rate, negative_returns_stdev);
}

double sharpe_ratio_from_returns(Values returns, double risk_free_rate) noexcept {
  if (returns.empty()) return kNaN;
  const double m = mean(returns);
  const double var = variance(returns, m);
  // Only an exact zero is refused: equal returns whose mean is inexact leave
  // a tiny variance and a huge ratio.
  if (var == 0.0) return kNaN;
  return (m - risk_free_rate) / std::sqrt(var);
}

double sortino_ratio_from_returns(Values returns, double risk_free_rate) noexcept {
  const double m = mean(returns);
  // The downside deviation is taken around the negative returns' own mean.
  double neg_mean = 0.0;
  const double var = selected_variance(returns, [](double x) { return x < 0.0; }, neg_mean);
  // Without a negative return the variance is 0/0 = NaN and so is the
  // result; a single one gives an exact zero, refused like Sharpe's.
  if (var == 0.0) return kNaN;
  return (m - risk_free_rate) / std::sqrt(var);
}

double omega_ratio_from_returns(Values returns, double risk_free_rate) noexcept {
  double pos = -0.0;
  double neg = -0.0;
  for (double x : returns) {
    if (x > 0.0) {
      pos += x;
    } else if (x < 0.0) {
      neg += x;
    }
  }
  return omega_ratio(pos, neg, risk_free_rate);
}

double omega_ratio(double positive_returns_sum, double negative_returns_sum, double risk_free_rate) noexcept {
  // The divisor keeps its sign: that is the published definition.
  return guarded_div(positive_returns_sum - risk_free_rate, negative_returns_sum);
}

double net_profit_pct(double net_profit, double initial_capital) noexcept { return net_profit / initial_capital; }
double gross_profit_pct(double gross_profit, double initial_capital) noexcept { return gross_profit / initial_capital; }
double gross_loss_pct(double gross_loss, double initial_capital) noexcept { return gross_loss / initial_capital; }
double long_net_profit_pct(double long_net_profit, double initial_capital) noexcept {
  return long_net_profit / initial_capital;
}
double short_net_profit_pct(double short_net_profit, double initial_capital) noexcept {
  return short_net_profit / initial_capital;
}

double accuracy(double tp_count, double fp_count, double fn_count, double tn_count) noexcept {
  return (tp_count + tn_count) / (((tp_count + fp_count) + fn_count) + tn_count);
}

double precision(double tp_count, double fp_count) noexcept { return tp_count / (tp_count + fp_count); }

double recall(double tp_count, double fn_count) noexcept { return tp_count / (tp_count + fn_count); }

double f1(double precision, double recall) noexcept {
  return guarded_div((precision * recall) * 2.0, precision + recall);
}

double max_drawdown_from_equity(Values equity) noexcept {
  double peak = -std::numeric_limits<double>::infinity();
  double result = 0.0;
  for (double x : equity) {
    if (!std::isfinite(x)) continue;
    if (x > peak) peak = x;
    if (peak > 0.0) {
      const double dd = (peak - x) / peak;
      if (dd > result) result = dd;
    }
  }
  return result;
}

void returns_from_equity(Values equity, std::vector<double>& out) {
  out.clear();
  if (equity.size() < 2) return;
  out.reserve(equity.size() - 1);
  for (size_t i = 0; i + 1 < equity.size(); ++i) out.push_back((equity[i + 1] - equity[i]) / equity[i]);
}

}  // namespace mivra::metrics
