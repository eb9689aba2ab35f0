/*
 * The out-of-line failure paths of Series, and the page prefault that Series::grow calls on large
 * blocks.
 */
#include "indicators/runtime/series.h"

#include <sys/mman.h>

#include <new>
#include <string>

#include "base/error.h"

namespace mivra::indicators {

void series_depth_exceeded(int64_t k, uint64_t kept) {
  base::panic("series read " + std::to_string(k) + " evaluations back, but it keeps only the newest " +
               std::to_string(kept));
}

void series_out_of_memory() { throw std::bad_alloc(); }

void prefault(void* p, uint64_t bytes) noexcept {
#ifdef MADV_POPULATE_WRITE
  constexpr uintptr_t kPage = 4096;
  // The start is rounded up and the end rounded down to a page, so only pages wholly inside the
  // range are advised: p = 0x1010 and bytes = 0x3000 give 0x2000 to 0x4000.
  const uintptr_t first = (reinterpret_cast<uintptr_t>(p) + kPage - 1) & ~(kPage - 1);
  const uintptr_t last = (reinterpret_cast<uintptr_t>(p) + bytes) & ~(kPage - 1);
  if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_POPULATE_WRITE);
#else
  (void)p;
  (void)bytes;
#endif
}

}  // namespace mivra::indicators
