// An alert raised by a script on a bar.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/datetime.h"

namespace mivra::indicators {

struct Alert {
  base::DateTime time;
  uint64_t bar_index = 0;
  std::optional<std::string> title;
  std::optional<std::string> message;
};

// RFC 3339 in UTC with the offset written "+00:00"; the fraction of the
// second only when it is not zero, in 3 or 6 digits, the fewest that show it.
std::string alert_time_text(const base::DateTime& t);

}  // namespace mivra::indicators
