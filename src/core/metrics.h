// Performance metrics shared by the cursor, the backtester and the module functions.
#pragma once

#include "core/timeframe.h"

namespace mivra::metrics {

// Seconds of `periods` days of 24 hours over the seconds of one bar, in this
// exact order of operations; no guard on a zero span. Panics for a timeframe
// without a span or with one too long to count in seconds.
double annualization_factor(const Timeframe& timeframe, double periods);

}  // namespace mivra::metrics
