// Orders waiting for execution. A signal becomes at most one order request
// (`OrderConfig`); the book rounds its size to the instrument's quantity step
// and queues it until the next execution step (Backtest::process_orders).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "backtest/trade.h"
#include "core/ohlcv_bar.h"

namespace mivra {

// A request, before the book rounds its size.
struct OrderConfig {
  double size = 0.0;  // signed: > 0 buys, < 0 sells
  FillText tag;       // becomes the id of the trade events the order fills

  // "OrderConfig { size: 10.0, tag: None }"; the trace line prints it.
  std::string debug() const;
};

// "None" or "Some(OrderConfig { ... })".
std::string order_request_debug(const std::optional<OrderConfig>& request);

struct Order {
  double size = 0.0;  // rounded to the quantity step
  FillText tag;
};

// Failure of a trade operation. Only a broken invariant of the engine, or a
// non-finite size that the signal checks let through, can produce one.
struct TradeError {
  enum class Kind : uint8_t { NotActive, InvalidTradeSize };
  Kind kind = Kind::NotActive;
  double size = kNaN;  // InvalidTradeSize: the size that was refused

  // "NotActive", "InvalidTradeSize(NaN)".
  std::string debug() const;
};

struct OrderBook {
  // Accepted orders waiting for the next execution step, oldest first. The
  // vector keeps its capacity across steps, so a steady run allocates nothing.
  std::vector<Order> queue;
  double qty_scale = kNaN;  // quantity steps per unit of the instrument
  // Rounded open (close when filling on close) of the bar whose orders are
  // being executed; NaN: no price to fill at.
  double fill_price = kNaN;

  explicit OrderBook(double scale) noexcept : qty_scale(scale) {}

  // Rounds the size to the quantity step and queues the order; returns false and queues nothing when the rounded size is not
  // finite (a size that could never be filled, closed or valued).
  bool accept(OrderConfig&& request);
};

}  // namespace mivra
