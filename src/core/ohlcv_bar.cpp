#include "core/ohlcv_bar.h"

#include "pyext/text.h"

namespace mivra {

std::string opt_time_debug(const OptTime& t) {
  return pyext::optional_form(t, pyext::datetime_debug);
}

std::string OhlcvBar::debug() const {
  using pyext::float_debug;
  return pyext::Record("OhlcvBar")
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
