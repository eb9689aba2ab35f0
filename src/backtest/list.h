// The backtest's long lists: equity entries, trades, a driver's signals.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace mivra {

// A buffer of 4 MiB or more is aligned to 2 MiB and asked to use huge pages
// before anything touches it: a run over millions of bars is bound by
// first-touch page faults otherwise.
void* allocate_list(size_t bytes);
void free_list(void* p, size_t bytes) noexcept;

template <class T>
struct ListAllocator {
  using value_type = T;
  ListAllocator() noexcept = default;
  template <class U>
  ListAllocator(const ListAllocator<U>&) noexcept {}
  T* allocate(size_t n) { return static_cast<T*>(allocate_list(n * sizeof(T))); }
  void deallocate(T* p, size_t n) noexcept { free_list(p, n * sizeof(T)); }
  template <class U>
  bool operator==(const ListAllocator<U>&) const noexcept {
    return true;
  }
};

template <class T>
using List = std::vector<T, ListAllocator<T>>;

// The capacity a list of `capacity` elements of `size` bytes grows to:
// twice as many; eight times as many once it is a huge-page buffer (its
// unused part is never touched, so it costs address space only, and each
// growth copies and zeroes far less), up to 1 GiB.
size_t grown_capacity(size_t capacity, size_t size) noexcept;

// Room for `more` further elements with geometric growth, so that many
// short runs stay linear.
template <class T>
[[gnu::noinline]] void grow_list(List<T>& list, size_t want) {
  list.reserve(std::max<size_t>(want, grown_capacity(list.capacity(), sizeof(T))));
}

// One element at the end, with the list's own growth.
template <class T>
[[gnu::always_inline]] inline void append(List<T>& list, const T& value) {
  if (list.size() == list.capacity()) [[unlikely]] grow_list(list, list.size() + 1);
  list.push_back(value);
}

// The check is inline: the bar loop asks for room twice per bar.
template <class T>
inline void reserve_more(List<T>& list, uint64_t more) {
  const size_t want = list.size() + static_cast<size_t>(more);
  if (want > list.capacity()) [[unlikely]] grow_list(list, want);
}

}  // namespace mivra
