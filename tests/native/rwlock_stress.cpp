// Readers and writers hammer one RwShared block from several threads. A
// writer keeps a + b == 0 only while it holds the lock, so a reader that
// sees it broken ran beside a writer; two writers beside each other lose
// increments. Every reader takes its lock twice, the second time while a
// writer may be waiting: readers must not queue behind waiting writers.
//
// Then the size a block publishes for reads without the lock: each write
// adds two items and takes one back, so a size read from the value while a
// writer is inside would run ahead of every size a locked reader sees. A
// published size must never do that, never go back, and end at the count
// of writes.
#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

#include "base/shared.h"

namespace {
struct Pair {
  long a = 0;
  long b = 0;
};

struct Items {
  std::vector<long> items;
  size_t size() const { return items.size(); }
};

// Returns the number of faults seen.
long published_size_faults() {
  constexpr int kWriters = 2, kReaders = 4, kWrites = 20000, kReads = 40000;
  const auto shared = base::RwShared<Items>::make();
  std::atomic<long> faults{0};
  std::vector<std::thread> threads;
  for (int w = 0; w < kWriters; ++w) {
    threads.emplace_back([&] {
      for (int i = 0; i < kWrites; ++i) {
        auto g = shared.write();
        g->items.push_back(i);
        g->items.push_back(i);
        g->items.pop_back();
      }
    });
  }
  for (int r = 0; r < kReaders; ++r) {
    threads.emplace_back([&] {
      uint64_t last = 0;
      for (int i = 0; i < kReads; ++i) {
        const uint64_t seen = shared.size_word().load(std::memory_order_acquire);
        const uint64_t locked = shared.read()->size();
        if (seen < last || seen > locked) faults.fetch_add(1, std::memory_order_relaxed);
        last = seen;
      }
    });
  }
  for (auto& t : threads) t.join();
  const uint64_t end = shared.size_word().load();
  std::printf("published=%llu\n", static_cast<unsigned long long>(end));
  return faults.load() + (end == uint64_t{kWriters} * kWrites ? 0 : 1);
}
}  // namespace

int main() {
  constexpr int kWriters = 3, kReaders = 5, kWrites = 20000, kReads = 40000;
  const auto shared = base::RwShared<Pair>::make();
  std::atomic<long> torn{0};
  std::vector<std::thread> threads;
  for (int w = 0; w < kWriters; ++w) {
    threads.emplace_back([&] {
      for (int i = 0; i < kWrites; ++i) {
        auto pair = shared.write();
        ++pair->a;
        --pair->b;
      }
    });
  }
  for (int r = 0; r < kReaders; ++r) {
    threads.emplace_back([&] {
      for (int i = 0; i < kReads; ++i) {
        auto outer = shared.read();
        auto inner = shared.read();
        if (outer->a + inner->b != 0) torn.fetch_add(1, std::memory_order_relaxed);
      }
    });
  }
  for (auto& t : threads) t.join();
  const auto pair = shared.read();
  std::printf("a=%ld b=%ld torn=%ld\n", pair->a, pair->b, torn.load());
  const long size_faults = published_size_faults();
  std::printf("size faults=%ld\n", size_faults);
  return pair->a == long{kWriters} * kWrites && pair->b == -pair->a && torn.load() == 0 && size_faults == 0 ? 0 : 1;
}
