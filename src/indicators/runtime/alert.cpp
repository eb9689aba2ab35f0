#include "indicators/runtime/alert.h"

namespace mivra::indicators {

std::string alert_time_text(const base::DateTime& t) {
  std::string text = base::datetime_debug(t);  // the same form, ending in "Z"
  text.pop_back();
  return text + "+00:00";
}

}  // namespace mivra::indicators
