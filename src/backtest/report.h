// The text report of a backtest: a metrics table, a summary table coloured by
// simple thresholds, and a braille chart of the net equity per bar, printed
// straight to the process's standard output.
#pragma once

#include <cstdint>

namespace mivra {

struct Backtest;

// The net-equity chart's size in braille dots (two across, four down per character).
struct ChartSize {
  std::uint32_t width = 120;
  std::uint32_t height = 60;
};

// Prints the metrics table, the summary table and the net-equity chart, with
// nothing between them. A chart size below 32 by 3 dots panics before
// anything is printed. Reads the backtest only; borrows its cursor shortly
// to read the instrument's currency. `between` runs now and then over a long
// backtest and may throw to stop the report before anything is printed.
void display(const Backtest& backtest, ChartSize chart = {}, void (*between)() = [] {});

}  // namespace mivra
