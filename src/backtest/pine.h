// Export of a backtest's trades as the text of a Pine Script version 5
// strategy that replays them on a chart.
#pragma once

#include <cstdint>
#include <string>

#include "backtest/backtest.h"
#include "base/datetime.h"
#include "base/error.h"

namespace mivra {

// A trade whose order bar is missing from the cursor's bar list, or has no
// open time: the replay could not place its order, so nothing is exported.
class PineExportError : public base::ValueError {
 public:
  using base::ValueError::ValueError;
};

// The script text, with `generated_at` on its "// Generated at" line. Reads
// the open trades (oldest first) and then the closed trades (in closing
// order), numbered from 0, and the open times of their order bars.
std::string to_pine(const Backtest& bt, const base::DateTime& generated_at);
// The same, generated now.
std::string to_pine(const Backtest& bt);

}  // namespace mivra
