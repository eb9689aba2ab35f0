#include "core/metrics.h"

namespace mivra::metrics {

double annualization_factor(const Timeframe& timeframe, double periods) {
  int64_t seconds = 0;
  try {
    seconds = timeframe.duration_seconds();
  } catch (const TimeframeError& e) {
    // No factor exists for such a span: the caller passed a period it cannot have.
    base::panic(e.message());
  }
  const double s = static_cast<double>(seconds);
  return ((periods * 24.0) * 60.0) * 60.0 / s;
}

}  // namespace mivra::metrics
