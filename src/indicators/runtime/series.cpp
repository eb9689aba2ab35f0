#include "indicators/runtime/series.h"

#include <new>
#include <string>

#include "base/error.h"

namespace mivra::indicators {

void series_depth_exceeded(int64_t k, uint64_t kept) {
  base::panic("series read " + std::to_string(k) + " evaluations back, but it keeps only the newest " +
               std::to_string(kept));
}

void series_out_of_memory() { throw std::bad_alloc(); }

}  // namespace mivra::indicators
