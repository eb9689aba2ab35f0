#include "core/metrics.h"

namespace mivra::metrics {

double annualization_factor(const Timeframe& timeframe, double periods) {
  const double s = static_cast<double>(timeframe.duration_seconds());
  return ((periods * 24.0) * 60.0) * 60.0 / s;
}

}  // namespace mivra::metrics
