/*
 * Turns a trade direction into its Python repr text.
 */
#include "backtest/trade.h"

namespace mivra {

std::string_view trade_direction_text(TradeDirection d) noexcept {
  return d == TradeDirection::Long ? "TradeDirection.Long" : "TradeDirection.Short";
}

}  // namespace mivra
