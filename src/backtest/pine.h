// Export of a backtest's trades as the text of a Pine Script version 5
// strategy that replays them on a chart.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "backtest/backtest.h"
#include "base/error.h"

namespace mivra {

// A trade whose order bar is missing from the cursor's bar list, or has no
// open time: the replay could not place its order, so nothing is exported.
class PineExportError : public base::ValueError {
 public:
  using base::ValueError::ValueError;
};

// What the export shows of a backtest, copied out of it at once, the open
// times of the order bars included: the script is then written from this
// alone, so that the backtest and its bars may be used (even changed) while
// it is being written.
struct PineSource {
  // What the replay needs of a trade: its size and the open times, in whole
  // milliseconds rounded down, of the order bars of its entry and its exit,
  // when it has them.
  struct Row {
    double size;
    std::optional<int64_t> entry_ms, exit_ms;
  };
  double initial_capital;
  bool process_orders_on_close;
  std::vector<Row> trades;  // the open trades (oldest first), then the closed ones (in closing order)

  // Numbers the trades from 0 and reads the open times of their order bars
  // under one turn of the bar list's lock; throws PineExportError when one
  // of those bars or its open time is missing.
  static PineSource of(const Backtest& bt);
};

// The script text, generated now. `between` runs after every 4,096 trades
// written and may throw to stop the export.
std::string to_pine(const PineSource& source, const BetweenWindows& between = nothing_between);

}  // namespace mivra
