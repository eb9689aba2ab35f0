// The text report of a backtest: a metrics table, a summary table coloured by
// simple thresholds, and a braille chart of the net equity per bar, printed
// straight to the process's standard output.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "backtest/figures.h"
#include "term/chart.h"

namespace mivra {

struct Backtest;

// The net-equity chart's size in braille dots (two across, four down per character).
struct ChartSize {
  std::uint32_t width = 120;
  std::uint32_t height = 60;
};

// What the report shows of a backtest, read from it at once: the report is
// then made from this alone, so that the backtest may be used (even
// changed) while the report is being made.
struct ReportFigures {
  std::string currency_suffix;  // " USD", or " ?" without a currency
  Figures figures;
  double sharpe_ratio, sortino_ratio, expectancy;
  std::vector<term::Point> net_equity;  // one point per processed bar at x = 1 .. n
};

// Reads the figures; borrows the backtest's cursor shortly to read the
// instrument's currency.
ReportFigures report_figures(const Backtest& backtest);

// Prints the metrics table, the summary table and the net-equity chart, with
// nothing between them. A chart size below 32 by 3 dots panics before
// anything is printed. `between` runs now and then over a long backtest and
// may throw to stop the report before anything is printed.
void display(const ReportFigures& figures, ChartSize chart = {}, void (*between)() = [] {});

}  // namespace mivra
