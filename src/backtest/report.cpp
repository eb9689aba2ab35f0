/*
 * Builds a backtest's text report in two stages. report_figures copies what the report needs out
 * of a Backtest: the currency suffix from its cursor, the figures, the ratios, and the net equity
 * as float points. display turns that copy into a plain metrics table, a summary table with
 * threshold colours and a line chart. It joins the three into one string and writes it to standard
 * output in a single call. The chart size is checked and `between` runs before any text is built,
 * so a panic or throw there prints nothing.
 */
#include "backtest/report.h"

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "backtest/backtest.h"
#include "backtest/figures.h"
#include "term/chart.h"
#include "term/number.h"
#include "term/table.h"
#include "term/terminal.h"

namespace mivra {

namespace {

// Where the text goes: the width a table must fill, and the styling allowed.
struct ReportOutput {
  std::optional<std::size_t> width;
  term::Styling styling;
};

using term::Cell;
using term::Color;

// The number forms of the report's cells.
struct Forms {
  // A reference: a Forms must not outlive the ReportFigures whose currency_suffix it names, so
  // each table function builds its own.
  const std::string& suffix;

  std::string amount(double value) const { return term::fixed(value, 2) + suffix; }
  static std::string percent(double value) { return term::fixed(value, 2) + "%"; }
  std::string amount_with_percent(double value, double fraction) const {
    // One cell on two lines: the amount, then the fraction as a percent, so a fraction of 0.015
    // prints as 1.50%.
    return amount(value) + "\n" + percent(fraction * 100.0);
  }
  static std::string ratio3(double value) { return term::fixed(value, 3); }
  static std::string ratio2(double value) { return term::fixed(value, 2); }
  static std::string count(std::uint64_t value) { return std::to_string(value); }
};

// Green above the threshold, red below it, white on it or for NaN; compared
// before any rounding for print.
Color by_threshold(double value, double threshold) {
  // NaN fails both comparisons and falls through to White; a win rate of exactly 0.5 is also
  // White.
  if (value > threshold) return Color::Green;
  if (value < threshold) return Color::Red;
  return Color::White;
}

// The terminal is asked once per report: a table fills its width only when
// standard output is that terminal, and styling is for terminals only.
ReportOutput output_of_stdout() {
  // When standard output is not a terminal, the output has no width and default styling, so tables
  // are not stretched and not styled.
  if (!term::stdout_is_terminal()) return {};
  return {term::terminal_columns(), {.bold = true, .color = term::colors_wanted()}};
}

std::string metrics_table_text(const ReportFigures& r, const ReportOutput& output) {
  const Forms form{r.currency_suffix};
  const Figures& f = r.figures;
  term::Table table{.frame = term::Frame::Ascii, .header = {{"Metric"}, {"Value"}}, .rows = {}};
  auto row = [&](const char* label, std::string value) {
    table.rows.push_back({Cell{label}, Cell{std::move(value)}});
  };
  row("Net Profit", form.amount_with_percent(f.net_profit, f.net_profit_pct));
  row("Gross Profit", form.amount_with_percent(f.gross_profit, f.gross_profit_pct));
  row("Gross Loss", form.amount_with_percent(f.gross_loss, f.gross_loss_pct));
  // The Sharpe, Sortino and expectancy values come from ReportFigures itself, not from Figures.
  row("Sharpe Ratio", Forms::ratio3(r.sharpe_ratio));
  row("Sortino Ratio", Forms::ratio3(r.sortino_ratio));
  row("Profit Factor", Forms::ratio3(f.profit_factor));
  row("Open P/L", form.amount(f.open_profit));
  row("Total Closed Trades", Forms::count(f.closed_trades));
  row("Number Winning Trades", Forms::count(f.winning_trades));
  row("Number Losing Trades", Forms::count(f.losing_trades));
  row("% Profitable", Forms::percent(f.win_rate * 100.0));
  row("Avg Trade", form.amount(f.avg_trade));
  row("Avg Winning Trade", form.amount(f.avg_winning_trade));
  row("Avg Losing Trade", form.amount(f.avg_losing_trade));
  row("Ratio Avg Win / Avg Loss", Forms::ratio2(f.avg_win_loss_ratio));
  row("Expectancy", Forms::ratio2(r.expectancy));
  // The metrics table is plain whatever the terminal allows.
  return term::render(table, output.width, {});
}

std::string summary_table_text(const ReportFigures& r, const ReportOutput& output) {
  const Forms form{r.currency_suffix};
  const Figures& f = r.figures;
  auto label = [](const char* text) { return Cell{text, true}; };
  auto value = [](std::string text, Color color) { return Cell{std::move(text), true, color}; };
  term::Table table{.frame = term::Frame::Box, .header = {}, .rows = {}};
  // The Box table has no header, so the labels are an ordinary first row with the values in the
  // row beneath.
  table.rows.push_back({label("Net Profit"), label("Total Closed Trades"), label("% Profitable"),
                        label("Profit Factor"), label("Avg Trade")});
  table.rows.push_back({
      value(form.amount(f.net_profit) + " " + Forms::percent(f.net_profit_pct * 100.0),
            by_threshold(f.net_profit, 0.0)),
      value(Forms::count(f.closed_trades), Color::White),
      value(Forms::percent(f.win_rate * 100.0), by_threshold(f.win_rate, 0.5)),
      value(Forms::ratio3(f.profit_factor), by_threshold(f.profit_factor, 1.0)),
      value(form.amount(f.avg_trade), Color::White),
  });
  return term::render(table, output.width, output.styling);
}

std::string equity_chart_text(std::span<const term::Point> net_equity, ChartSize chart, void (*between)()) {
  // The x range from 1 to the point count matches the x = i + 1 that report_figures gives each
  // point.
  return term::line_chart(net_equity, chart.width, chart.height, 1.0f, static_cast<float>(net_equity.size()),
                          between) +
         "\n";
}

}  // namespace

ReportFigures report_figures(const Backtest& bt) {
  // The leading space makes amounts read as "12.00 USD"; a missing currency gives " ?".
  std::string suffix = " ";
  {
    // The cursor is borrowed only to read the instrument.
    auto ctx = bt.ctx.read();
    suffix += ctx->sym.currency.value_or("?");
  }
  // The plotter works in 32-bit floats.
  std::vector<term::Point> points;
  points.reserve(bt.net_equity_list.size());
  for (std::size_t i = 0; i < bt.net_equity_list.size(); ++i) {
    // The first bar plots at x = 1; the equity narrows to float, so very large values lose
    // precision in the chart only.
    points.push_back({static_cast<float>(i + 1), static_cast<float>(bt.net_equity_list[i])});
  }
  return {
      .currency_suffix = std::move(suffix),
      .figures = Figures::of(bt),
      .sharpe_ratio = bt.sharpe_ratio(),
      .sortino_ratio = bt.sortino_ratio(),
      .expectancy = bt.expectancy(),
      .net_equity = std::move(points),
  };
}

void display(const ReportFigures& figures, ChartSize chart, void (*between)()) {
  // The size check and the first `between` run before the terminal is queried or anything is
  // rendered.
  term::check_chart_size(chart.width, chart.height);
  between();
  const ReportOutput output = output_of_stdout();
  term::write_stdout(metrics_table_text(figures, output) + summary_table_text(figures, output) +
                     equity_chart_text(figures.net_equity, chart, between));
}

}  // namespace mivra
