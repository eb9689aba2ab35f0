#include "core/ohlcv_bar.h"

#include "base/text.h"

namespace mivra {

std::string opt_time_debug(const OptTime& t) {
  return base::optional_form(t, base::datetime_debug);
}

std::string OhlcvBar::debug() const {
  using base::float_debug;
  return base::Record("OhlcvBar")
      .field("open_time", opt_time_debug(open_time))
      .field("close_time", opt_time_debug(close_time))
      .field("open", float_debug(open))
      .field("high", float_debug(high))
      .field("low", float_debug(low))
      .field("close", float_debug(close))
      .field("volume", float_debug(volume))
      .finish();
}

}  // namespace mivra
