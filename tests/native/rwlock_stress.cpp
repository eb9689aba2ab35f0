// Readers and writers hammer one RwShared block from several threads. A
// writer keeps a + b == 0 only while it holds the lock, so a reader that
// sees it broken ran beside a writer; two writers beside each other lose
// increments. Every reader takes its lock twice, the second time while a
// writer may be waiting: readers must not queue behind waiting writers.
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
  return pair->a == long{kWriters} * kWrites && pair->b == -pair->a && torn.load() == 0 ? 0 : 1;
}
