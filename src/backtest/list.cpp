#include "backtest/list.h"

#include <sys/mman.h>

#include <cstdlib>
#include <new>

namespace mivra {

namespace {
constexpr size_t kHugePage = size_t{2} << 20;
constexpr size_t kHugeFrom = 2 * kHugePage;
}  // namespace

void* allocate_list(size_t bytes) {
  if (bytes < kHugeFrom) return ::operator new(bytes);
  const size_t rounded = (bytes + kHugePage - 1) & ~(kHugePage - 1);
  void* p = std::aligned_alloc(kHugePage, rounded);
  if (p == nullptr) throw std::bad_alloc();
  madvise(p, rounded, MADV_HUGEPAGE);
  return p;
}

size_t grown_capacity(size_t capacity, size_t size) noexcept {
  constexpr size_t kWideUpTo = size_t{1} << 30;
  // A list past this size is likely to grow long: it goes straight to a
  // huge-page buffer instead of through buffers of 512 KiB to 2 MiB, each
  // faulted in a small page at a time and copied out again.
  constexpr size_t kLongFrom = size_t{256} << 10;
  const size_t bytes = capacity * size;
  if (bytes >= kLongFrom && bytes < kHugeFrom) return std::max(capacity * 2, (kHugeFrom + size - 1) / size);
  const size_t factor = bytes >= kHugeFrom && bytes * 8 <= kWideUpTo ? 8 : 2;
  return std::max<size_t>(capacity * factor, 16);
}

void free_list(void* p, size_t bytes) noexcept {
  if (bytes < kHugeFrom) {
    ::operator delete(p);
  } else {
    std::free(p);
  }
}

}  // namespace mivra
