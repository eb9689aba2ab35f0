#include "core/ohlcv.h"

#include <cmath>

namespace mivra {

// Walks the bars in stored order and describes the first one that breaks any
// rule, with every rule it breaks. Time rules use the order of optional times
// (an absent time is earlier than any present one). NaN prices only show up
// as "is NaN": the comparisons below are false for them.
std::optional<std::string> sanity_check_bars(const std::vector<OhlcvBar>& bars) {
  if (bars.empty()) return std::string("ohlcv is empty");
  const char* findings[14];
  for (size_t i = 0; i < bars.size(); ++i) {
    const OhlcvBar& b = bars[i];
    size_t n = 0;
    if (!time_before(b.open_time, b.close_time)) findings[n++] = "close_time <= open_time";
    if (i > 0) {
      const OhlcvBar& prev = bars[i - 1];
      if (time_before(b.open_time, prev.close_time)) findings[n++] = "open_time < prev_bar.close_time";
      if (!time_before(prev.close_time, b.close_time)) findings[n++] = "close_time <= prev_bar.close_time";
      if (!time_before(prev.open_time, b.open_time)) findings[n++] = "open_time <= prev_bar.open_time";
    }
    if (std::isnan(b.open)) findings[n++] = "open is NaN";
    if (std::isnan(b.high)) findings[n++] = "high is NaN";
    if (std::isnan(b.low)) findings[n++] = "low is NaN";
    if (std::isnan(b.close)) findings[n++] = "close is NaN";
    if (std::isnan(b.volume)) findings[n++] = "volume is NaN";
    if (b.open <= 0.0) findings[n++] = "open <= 0";
    if (b.high <= 0.0) findings[n++] = "high <= 0";
    if (b.low <= 0.0) findings[n++] = "low <= 0";
    if (b.close <= 0.0) findings[n++] = "close <= 0";
    if (b.volume < 0.0) findings[n++] = "volume < 0";
    if (n == 0) continue;

    std::string line = "bar[" + std::to_string(i) + " | " + opt_time_debug(b.open_time) + " | " +
                       opt_time_debug(b.close_time) + "]: ";
    for (size_t k = 0; k < n; ++k) {
      if (k > 0) line += ", ";
      line += findings[k];
    }
    return line;
  }
  return std::nullopt;
}

}  // namespace mivra
