// Export of a backtest's trades as the text of a Pine Script version 5
// strategy that replays them on a chart.
#pragma once

#include <string>

#include "backtest/backtest.h"
#include "base/error.h"

namespace mivra {

// A trade whose order bar is missing from the cursor's bar list, or has no
// open time: the replay could not place its order, so nothing is exported.
class PineExportError : public base::ValueError {
 public:
  using base::ValueError::ValueError;
};

// The script text, generated now. Reads the open trades (oldest first) and
// then the closed trades (in closing order), numbered from 0, and the open
// times of their order bars; throws PineExportError, with no text, when one
// of those bars or its open time is missing. `between` runs after every
// 4,096 trades written and may throw to stop the export.
std::string to_pine(const Backtest& bt, BetweenWindows between = nothing_between);

}  // namespace mivra
