// Python classes Trade, TradeEvent and TradeDirection: read-only snapshots
// that hold their own copy of a record and never follow the backtest.
#pragma once

#include "backtest/trade.h"
#include "pyext/class.h"

namespace mivra {

struct TradeEventClass : pyext::ClassTag {
  using Value = TradeEvent;
  static constexpr const char* name = "TradeEvent";
  static void define(pyext::ClassSpec& desc);
};

struct TradeClass : pyext::ClassTag {
  using Value = Trade;
  static constexpr const char* name = "Trade";
  static void define(pyext::ClassSpec& desc);
};

struct TradeDirectionClass : pyext::ClassTag {
  using Value = TradeDirection;
  static constexpr const char* name = "TradeDirection";
  static void define(pyext::ClassSpec& desc);
};

using PyTradeEvent = pyext::Class<TradeEventClass>;
using PyTrade = pyext::Class<TradeClass>;
using PyTradeDirection = pyext::Class<TradeDirectionClass>;

// New snapshot objects; found by pyext::list_to_py, so a queue of trades
// becomes a list of Trade objects in one call.
pyext::Ref to_py(const TradeEvent& event);
pyext::Ref to_py(const Trade& trade);
pyext::Ref to_py(TradeDirection direction);

// The dict forms: {"id", "order_bar_index", "fill_bar_index", "price",
// "comment"} and {"size", "pnl", "entry", "exit"}.
pyext::Ref trade_event_to_dict(const TradeEvent& event);
pyext::Ref trade_to_dict(const Trade& trade);

}  // namespace mivra
