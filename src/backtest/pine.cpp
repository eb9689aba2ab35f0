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

void append_time_ms(std::string& out, const std::optional<int64_t>& ms) {
  out += ms ? std::to_string(*ms) : "na";
}

void append_trade_line(std::string& out, const PineSource::Row& trade, size_t id) {
  out += "Trade.new(id=\"";
  out += std::to_string(id);
  out += "\", entry_open_time_ms=";
  append_time_ms(out, trade.entry_ms);
  out += ", exit_open_time_ms=";
  append_time_ms(out, trade.exit_ms);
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
    append_trade_line(out, source.trades[id], id);
  }
  out += ")";
  out += kLoopHead;
  out += kLoop;
  return out;
}

}  // namespace

PineSource PineSource::of(const Backtest& bt) {
  PineSource source{bt.initial_capital, bt.process_orders_on_close, {}};
  source.trades.reserve(bt.open_trades.size() + bt.closed_trades.size());
  const auto cursor = bt.ctx.read();
  const OhlcvReader::View bars = cursor->ohlcv->view(0, std::numeric_limits<size_t>::max());
  const auto open_time_ms = [&](const std::optional<TradeEvent>& event, size_t id) -> std::optional<int64_t> {
    if (!event) return std::nullopt;
    const uint64_t index = event->order_bar_index;
    const auto failure = [&](const char* what) {
      return PineExportError("cannot export trade " + std::to_string(id) + ": its order bar " +
                             std::to_string(index) + what);
    };
    if (index >= bars.size) throw failure(" is not in the bar list");
    const OptTime& open_time = bars.bars[index].open_time;
    if (!open_time) throw failure(" has no open_time");
    return base::floor_div(open_time->us, 1000);
  };
  for (const auto* trades : {&bt.open_trades, &bt.closed_trades}) {
    for (const Trade& trade : *trades) {
      const size_t id = source.trades.size();
      // Entry first: the first missing bar in the script's order is the one named.
      const std::optional<int64_t> entry_ms = open_time_ms(trade.entry, id);
      source.trades.push_back({trade.size, entry_ms, open_time_ms(trade.exit, id)});
    }
  }
  return source;
}

std::string to_pine(const PineSource& source, const BetweenWindows& between) {
  const auto now = std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now());
  return script(source, base::DateTime{now.time_since_epoch().count()}, between);
}

}  // namespace mivra
