// The text report of a backtest: a metrics table, a summary table coloured by
// simple thresholds, and a braille chart of the net equity per bar, printed
// straight to the process's standard output.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "term/table.h"

namespace mivra {

class Backtest;

// Width in dots of the net-equity chart when no size is given, and its height.
inline constexpr std::uint32_t report_chart_width = 120;
inline constexpr std::uint32_t report_chart_height = 60;

struct ChartSize {
  std::uint32_t width = report_chart_width;
  std::uint32_t height = report_chart_height;
};

// Prints the metrics table, the summary table and the net-equity chart, with
// nothing between them. A chart size below 32 by 3 dots panics before
// anything is printed. Reads the backtest only.
void display(const Backtest& backtest, ChartSize chart = {});

// Prints the metrics table alone.
void print_metrics_table(const Backtest& backtest);

// What the report shows, read from a backtest once; the text below is built
// from these figures alone.
struct ReportFigures {
  std::string currency_suffix;  // " USD", or " ?" without a currency
  double initial_capital, net_profit, gross_profit, gross_loss, open_profit;
  std::uint64_t closed_trades, winning_trades, losing_trades;
  // Fractions of the initial capital, and the trade ratios of the backtest.
  double net_profit_pct, gross_profit_pct, gross_loss_pct;
  double sharpe_ratio, sortino_ratio, profit_factor, win_rate;
  double avg_trade, avg_winning_trade, avg_losing_trade, avg_win_loss_ratio, expectancy;
  std::span<const double> net_equity;
};

// Where the text goes: the width a table must fill, and the styling allowed.
struct ReportOutput {
  std::optional<std::size_t> width;
  term::Styling styling;
};

std::string metrics_table_text(const ReportFigures& figures, const ReportOutput& output);
std::string summary_table_text(const ReportFigures& figures, const ReportOutput& output);
std::string equity_chart_text(std::span<const double> net_equity, ChartSize chart);

}  // namespace mivra
