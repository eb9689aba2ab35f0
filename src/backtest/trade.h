// Trades and their fills: plain values that the order book creates, closes
// and marks to market, and that the Python faces copy out as snapshots.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/ohlcv_bar.h"

namespace mivra {

// One fill of one side of a trade.
struct TradeEvent {
  std::optional<std::string> id;  // tag of the order that filled; absent when it had none
  uint64_t order_bar_index = 0;   // fill bar - 1 when filling at the open, the fill bar on close
  uint64_t fill_bar_index = 0;
  double price = kNaN;
  std::optional<std::string> comment;  // the engine never sets it
};

enum class TradeDirection : int8_t { Long = 1, Short = -1 };

// "TradeDirection.Long" / "TradeDirection.Short".
std::string_view trade_direction_text(TradeDirection d) noexcept;

// One position leg. Copying a trade copies both events with their texts.
struct Trade {
  std::optional<TradeEvent> entry;
  std::optional<TradeEvent> exit;
  double size = 0.0;  // signed: > 0 long, < 0 short
  double pnl = kNaN;  // NaN until the first mark; realised once closed

  bool is_active() const noexcept { return entry.has_value() && !exit.has_value(); }
  bool is_closed() const noexcept { return exit.has_value(); }
  // Long for 0.0 and -0.0 too; a NaN size compares false, so it is Short.
  TradeDirection direction() const noexcept { return size >= 0.0 ? TradeDirection::Long : TradeDirection::Short; }
};

}  // namespace mivra
