#include "backtest/pine.h"

#include <chrono>
#include <cmath>
#include <string_view>

#include "base/datetime.h"
#include "base/text.h"

namespace mivra {
namespace {

constexpr std::string_view kCredit = "// Exported by the mivra backtester";

constexpr std::string_view kTradeType =
    "\ntype Trade"
    "\n    string id"
    "\n    int entry_open_time_ms"
    "\n    int exit_open_time_ms"
    "\n    float size"
    "\n        ";

// The replay: each trade's entry and exit orders on the bars whose open time
// is the open time of their order bars.
constexpr std::string_view kLoopHead =
    "\nopen_time_ms = time"
    "\n";
constexpr std::string_view kLoop =
    "\nfor i = 0 to array.size(trades) - 1"
    "\n    item = array.get(trades, i)"
    "\n    qty = math.abs(item.size)"
    "\n"
    "\n    if item.entry_open_time_ms == open_time_ms"
    "\n        _dir = item.size > 0 ? strategy.long : strategy.short"
    "\n        strategy.order(id=item.id, direction=_dir, qty=qty)"
    "\n"
    "\n    if item.exit_open_time_ms == open_time_ms"
    "\n        _dir = item.size > 0 ? strategy.short : strategy.long"
    "\n        strategy.order(id=item.id, direction=_dir, qty=qty)"
    "\n    ";

// Pine's `for i = 0 to -1` counts downwards and would read element 0 of an
// empty array, so a script without trades guards its loop.
constexpr std::string_view kEmptyGuard = "\nif array.size(trades) > 0";

// A float as the shortest decimal that reads back to it, never with an
// exponent: 1000 for 1000.0, 0.0000001, -0, NaN, inf.
std::string pine_float(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  std::string out;
  base::append_positional(out, base::decimal_digits(v));
  return out;
}

// The open time of an order bar in whole milliseconds, rounded down.
std::string order_time_ms(const CtxHandle& ctx, const std::optional<uint64_t>& order_bar, size_t id) {
  if (!order_bar) return "na";
  const uint64_t index = *order_bar;
  const std::optional<OhlcvBar> bar = ctx.read()->ohlcv->get(index);
  if (!bar) {
    throw PineExportError("cannot export trade " + std::to_string(id) + ": its order bar " + std::to_string(index) +
                          " is not in the bar list");
  }
  if (!bar->open_time) {
    throw PineExportError("cannot export trade " + std::to_string(id) + ": its order bar " + std::to_string(index) +
                          " has no open_time");
  }
  return std::to_string(base::floor_div(bar->open_time->us, 1000));
}

void append_trade_line(std::string& out, const CtxHandle& ctx, const PineSource::Row& trade, size_t id) {
  out += "Trade.new(id=\"";
  out += std::to_string(id);
  out += "\", entry_open_time_ms=";
  out += order_time_ms(ctx, trade.entry_bar, id);
  out += ", exit_open_time_ms=";
  out += order_time_ms(ctx, trade.exit_bar, id);
  out += ", size=";
  out += pine_float(trade.size);
  out += ")";
}

// The loop again, one level deeper under the guard; empty lines stay empty.
std::string indented(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    out += text[i];
    if (text[i] == '\n' && (i + 1 == text.size() || text[i + 1] != '\n')) out += "    ";
  }
  return out;
}

std::string script(const PineSource& source, const base::DateTime& generated_at, const BetweenWindows& between) {
  std::string out = "//@version=5";
  out += "\nstrategy(\"Strategy export\", overlay=true, initial_capital=";
  out += pine_float(source.initial_capital);
  out += ", default_qty_type = strategy.percent_of_equity, default_qty_value = 100";
  // Orders of such a backtest fill on the close of their bar: the replay
  // must do the same to fill on the same bars.
  if (source.process_orders_on_close) out += ", process_orders_on_close=true";
  out += ")";
  out += "\n// Generated at ";
  out += base::datetime_debug(generated_at);
  out += "\n";
  out += kCredit;
  out += "\n\n";
  out += kTradeType;

  if (source.trades.empty()) {
    // array.from() without elements does not declare a typed array.
    out += "\ntrades = array.new<Trade>()";
    out += kLoopHead;
    out += kEmptyGuard;
    out += indented(kLoop);
    return out;
  }
  out += "\ntrades = array.from<Trade>(";
  for (size_t id = 0; id < source.trades.size(); ++id) {
    if (id > 0) out += ",\n";
    if (id > 0 && id % 4096 == 0) between();
    append_trade_line(out, source.ctx, source.trades[id], id);
  }
  out += ")";
  out += kLoopHead;
  out += kLoop;
  return out;
}

}  // namespace

PineSource PineSource::of(const Backtest& bt) {
  PineSource source{bt.initial_capital, bt.process_orders_on_close, bt.ctx, {}};
  source.trades.reserve(bt.open_trades.size() + bt.closed_trades.size());
  const auto order_bar = [](const std::optional<TradeEvent>& event) -> std::optional<uint64_t> {
    if (!event) return std::nullopt;
    return event->order_bar_index;
  };
  for (const auto* trades : {&bt.open_trades, &bt.closed_trades}) {
    for (const Trade& trade : *trades) {
      source.trades.push_back({trade.size, order_bar(trade.entry), order_bar(trade.exit)});
    }
  }
  return source;
}

std::string to_pine(const PineSource& source, const BetweenWindows& between) {
  const auto now = std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now());
  return script(source, base::DateTime{now.time_since_epoch().count()}, between);
}

}  // namespace mivra
