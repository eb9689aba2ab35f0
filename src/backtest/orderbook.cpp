// Order execution: queued orders against the open trades, oldest first on
// both sides, then the mark to market of what stays open.
#include "backtest/orderbook.h"

#include <cmath>

#include "backtest/backtest.h"
#include "base/error.h"
#include "base/text.h"

namespace mivra {

std::string OrderConfig::debug() const {
  const std::string tag_form = base::optional_form(tag, [](std::string_view t) { return base::quoted(t); });
  return base::Record("OrderConfig").field("size", base::float_debug(size)).field("tag", tag_form).finish();
}

std::string order_request_debug(const std::optional<OrderConfig>& request) {
  return base::optional_form(request, [](const OrderConfig& r) { return r.debug(); });
}

std::string TradeError::debug() const {
  if (kind == Kind::NotActive) return "NotActive";
  return "InvalidTradeSize(" + base::float_debug(size) + ")";
}

bool OrderBook::accept(OrderConfig&& request) {
  const double size = round_contracts(request.size, qty_scale);
  if (!std::isfinite(size)) return false;
  queue.emplace_back(size, std::move(request.tag));
  return true;
}

void Backtest::fill_orders(const OhlcvBar& bar, uint64_t bar_index) {
  std::vector<Order>& queue = order_book.queue;
  const double fill = process_orders_on_close ? bar.close : bar.open;
  order_book.fill_price = std::isnan(fill) ? kNaN : round_to_min_tick(fill, min_tick);
  // Without a price to fill at (a missing open, or close on close) the
  // orders wait for the next bar that has one.
  if (std::isnan(order_book.fill_price)) return;
  for (size_t k = 0; k < queue.size(); ++k) {
    if (std::optional<TradeError> err = execute(queue[k], bar_index)) {
      // The failing order is spent; those behind it wait for the next step.
      queue.erase(queue.begin(), queue.begin() + static_cast<std::ptrdiff_t>(k + 1));
      base::panic("trade error: " + err->debug());
    }
  }
  queue.clear();
}

std::optional<TradeError> Backtest::execute(const Order& order, uint64_t bar_index) {
  double remaining = order.size;
  size_t k = 0;
  while (remaining != 0.0 && k < open_trades.size()) {
    Trade& trade = open_trades[k];
    const bool same_direction =
        !std::isnan(remaining) && !std::isnan(trade.size) && std::signbit(remaining) == std::signbit(trade.size);
    if (same_direction) {
      ++k;
    } else if (std::fabs(remaining) >= std::fabs(trade.size)) {
      remaining += trade.size;
      auto err = close_trade(std::move(trade), order.tag, bar_index);
      if (k >= open_trades.size() - unpriced_trades) --unpriced_trades;
      open_trades.erase(open_trades.begin() + static_cast<std::ptrdiff_t>(k));
      if (err) return err;
    } else {
      // The order is smaller than the trade (or NaN): the trade stays open,
      // reduced, and the part the order takes is closed on its own.
      const double new_size = trade.size + remaining;
      if (std::isnan(new_size)) return TradeError{TradeError::Kind::InvalidTradeSize, new_size};
      trade.size = new_size;
      Trade part = trade;
      part.size = std::copysign(std::fabs(remaining), new_size);
      remaining = 0.0;
      if (auto err = close_trade(std::move(part), order.tag, bar_index)) return err;
    }
  }
  // What is left opens a trade in the order's direction, unless it is below
  // the instrument's quantity step (NaN included).
  if (std::fabs(remaining) >= min_qty) return open_trade(remaining, order.tag, bar_index);
  return std::nullopt;
}

void Backtest::inactive_trade_marked() { base::panic("trade error: " + TradeError{}.debug()); }

uint64_t Backtest::order_bar(uint64_t fill_bar) const noexcept {
  // Filling at the open, the order was given during the bar before; an
  // order queued before the first bar has no bar before it and counts as bar 0.
  return process_orders_on_close || fill_bar == 0 ? fill_bar : fill_bar - 1;
}

std::optional<TradeError> Backtest::open_trade(double size, const FillText& tag,
                                               uint64_t bar_index) {
  if (std::isnan(size)) return TradeError{TradeError::Kind::InvalidTradeSize, size};
  reserve_more(open_trades, 1);
  Trade& trade = open_trades.emplace_back();
  trade.entry.emplace(tag, order_bar(bar_index), bar_index, order_book.fill_price);
  trade.size = size;
  ++unpriced_trades;  // until a close comes after its fill
  position_size = round_contracts(position_size + size, order_book.qty_scale);
  return std::nullopt;
}

std::optional<TradeError> Backtest::close_trade(Trade&& trade, const FillText& tag,
                                                uint64_t bar_index) {
  if (!trade.is_active()) return TradeError{};
  const double pnl = trade.pnl_at(order_book.fill_price);
  net_profit += pnl;
  if (pnl > 0.0) {
    ++winning_trades;
    gross_profit += pnl;
  } else {
    ++losing_trades;
    gross_loss += std::fabs(pnl);
  }
  position_size = round_contracts(position_size - trade.size, order_book.qty_scale);
  reserve_more(closed_trades, 1);
  Trade& closed = closed_trades.emplace_back(std::move(trade));
  closed.pnl = pnl;
  closed.exit.emplace(tag, order_bar(bar_index), bar_index, order_book.fill_price);
  return std::nullopt;
}

}  // namespace mivra
