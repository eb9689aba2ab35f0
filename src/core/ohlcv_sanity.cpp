#include "core/ohlcv.h"

namespace mivra {

std::optional<std::string> sanity_check_bars(const std::vector<OhlcvBar>& bars) {
  (void)bars;
  return std::string("not implemented yet");
}

}  // namespace mivra
