#include "backtest/list.h"

#include <sys/mman.h>

#include <cstdlib>
#include <mutex>
#include <new>
#include <vector>

namespace mivra {

namespace {
constexpr size_t kHugePage = size_t{2} << 20;
constexpr size_t kHugeFrom = 2 * kHugePage;

size_t rounded_to_huge(size_t bytes) noexcept { return (bytes + kHugePage - 1) & ~(kHugePage - 1); }

// Freed huge-page buffers kept for the next lists of the same size, up to
// kKeptBytes in all. Backtests are usually run many times over the same bars
// (one per parameter set); each run would otherwise fault in and zero its
// lists' memory afresh, which costs about as much as filling them.
class KeptBuffers {
 public:
  void* take(size_t bytes) {
    std::lock_guard lock(mutex_);
    for (auto it = buffers_.begin(); it != buffers_.end(); ++it) {
      if (it->bytes != bytes) continue;
      void* p = it->p;
      total_ -= bytes;
      buffers_.erase(it);
      return p;
    }
    return nullptr;
  }
  bool keep(void* p, size_t bytes) {
    std::lock_guard lock(mutex_);
    if (total_ + bytes > kKeptBytes || buffers_.size() == buffers_.capacity()) return false;
    buffers_.push_back({p, bytes});
    total_ += bytes;
    return true;
  }

 private:
  static constexpr size_t kKeptBytes = size_t{64} << 20;
  struct Buffer {
    void* p;
    size_t bytes;
  };
  std::mutex mutex_;
  std::vector<Buffer> buffers_ = [] {
    std::vector<Buffer> v;
    v.reserve(16);  // keep() never allocates
    return v;
  }();
  size_t total_ = 0;
};

KeptBuffers& kept() {
  static auto* k = new KeptBuffers();  // never destroyed: lists may outlive static destruction
  return *k;
}

}  // namespace

void* allocate_list(size_t bytes) {
  if (bytes < kHugeFrom) return ::operator new(bytes);
  const size_t rounded = rounded_to_huge(bytes);
  if (void* p = kept().take(rounded)) return p;
  void* p = std::aligned_alloc(kHugePage, rounded);
  if (p == nullptr) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE  // Linux only
  madvise(p, rounded, MADV_HUGEPAGE);
#endif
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
  } else if (!kept().keep(p, rounded_to_huge(bytes))) {
    std::free(p);
  }
}

}  // namespace mivra
