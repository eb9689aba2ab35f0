// The history of a value over evaluations, and the small records of the
// rolling computations: a warm-up gate, a rolling sum and an exponential
// average seeded by a simple one. Every indicator keeps its state in these;
// the order of the floating-point operations below is part of each result.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <limits>
#include <optional>
#include <type_traits>
#include <utility>

namespace mivra::indicators {

inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A NaN taken as 0.0.
constexpr double nz(double x) noexcept { return x != x ? 0.0 : x; }

// The value a series yields past its oldest element.
template <class T>
constexpr T missing() noexcept {
  if constexpr (std::is_same_v<T, double>) {
    return kNaN;
  } else {
    return T{};  // an empty optional
  }
}

[[noreturn]] void series_depth_exceeded(int64_t k, uint64_t kept);
[[noreturn]] void series_out_of_memory();

// Storage of a whole series from kPrefaultFrom bytes on is faulted in ahead,
// kPrefaultStretch bytes at a time, by prefault().
inline constexpr uint64_t kPrefaultFrom = uint64_t{1} << 20;
inline constexpr uint64_t kPrefaultStretch = uint64_t{2} << 20;
// Faults in the whole pages of [p, p + bytes) for writing, leaving their
// contents as they are; a hint, without effect where the system lacks it.
void prefault(void* p, uint64_t bytes) noexcept;

// Oldest element first, newest last; one element per evaluation of its owner.
// T is double, std::optional<int64_t> or std::optional<bool>.
//
// A series is kept whole unless it is made `bounded(depth)`: then only the
// newest elements stay, in a ring of at least `depth`, for series whose
// readers never look further back than a fixed depth (bounded(0) keeps
// none). Reading deeper than that is a bug of the reader, not a missing
// value, and panics.
template <class T>
class Series {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  Series() = default;
  static Series bounded(uint32_t depth) {
    uint64_t cap = 1;
    while (cap < depth) cap <<= 1;
    Series s;
    s.reserve(cap);
    for (uint64_t i = 0; i < cap; ++i) s.data_[i] = missing<T>();
    s.mask_ = cap - 1;
    s.limit_ = kAll;
    s.depth_ = depth == 0 ? 0 : cap;
    return s;
  }
  Series(Series&& o) noexcept
      : data_(std::exchange(o.data_, nullptr)),
        n_(o.n_),
        mask_(o.mask_),
        limit_(o.limit_),
        cap_(o.cap_),
        depth_(o.depth_) {}
  Series& operator=(Series&& o) noexcept {
    std::swap(data_, o.data_);
    n_ = o.n_;
    mask_ = o.mask_;
    limit_ = o.limit_;
    cap_ = o.cap_;
    depth_ = o.depth_;
    return *this;
  }
  Series(const Series&) = delete;
  Series& operator=(const Series&) = delete;
  ~Series() { std::free(data_); }

  // The number of evaluations seen.
  uint64_t size() const noexcept { return n_; }
  bool empty() const noexcept { return n_ == 0; }

  // Repeats the newest element; an empty series stays empty.
  void advance() {
    if (n_ != 0) push(newest());
  }
  // Replaces the newest element; an empty series gains its first one.
  void set(T value) {
    if (n_ == 0) {
      push(value);
    } else {
      data_[(n_ - 1) & mask_] = value;
    }
  }
  // advance() then set(value): one new element. The usual first line of a step.
  [[gnu::always_inline]] void push(T value) {
    if (n_ >= limit_) [[unlikely]] grow();
    data_[n_ & mask_] = value;
    ++n_;
  }

  // The newest `count` elements in one block, oldest first, for loops over a
  // window; nullptr when they are not held in one block (a ring) or fewer
  // are held.
  const T* newest_block(uint64_t count) const noexcept {
    if (mask_ != kAll || count > n_) return nullptr;
    return data_ + (n_ - count);
  }

  // The element k evaluations back (0: the newest). Past the oldest element,
  // and for a negative k (an offset computed from a negative length), the
  // missing value: never a wrapped index.
  //
  // One test on the usual path: a negative k, taken unsigned, is past every
  // element held.
  [[gnu::always_inline]] T get(int64_t k) const {
    const uint64_t back = static_cast<uint64_t>(k);
    if (back < n_ && back < depth_) [[likely]] return data_[(n_ - 1 - back) & mask_];
    if (k >= 0 && back >= depth_) [[unlikely]] series_depth_exceeded(k, depth_);
    return missing<T>();
  }

 private:
  static constexpr uint64_t kAll = ~uint64_t{0};

  T newest() const { return data_[(n_ - 1) & mask_]; }
  void reserve(uint64_t cap) {
    // realloc: a large block grows in place or by remapping its pages, with
    // no copy and no second round of page faults.
    void* p = std::realloc(data_, cap * sizeof(T));
    if (p == nullptr) series_out_of_memory();
    data_ = static_cast<T*>(p);
    limit_ = cap;
    cap_ = cap;
  }
  // A whole series doubles its storage when full (a ring never fills). The
  // pages of a large block are faulted in ahead, a stretch at a time, by one
  // system call each: pages touched one by one cost a page fault each, many
  // times the cost of the element written. push() comes back here at the end
  // of each stretch.
  [[gnu::noinline]] void grow() {
    if (n_ >= cap_) reserve(cap_ == 0 ? 16 : cap_ * 2);
    if (cap_ * sizeof(T) < kPrefaultFrom) return;
    limit_ = std::min(cap_, n_ + kPrefaultStretch / sizeof(T));
    prefault(data_ + n_, (limit_ - n_) * sizeof(T));
  }

  // Whole: data_ holds elements 0 .. n_-1 and room up to cap_; push() calls
  // grow() when n_ reaches limit_ (cap_, or the end of the stretch faulted in
  // ahead); mask_ and depth_ are all ones. Bounded: a ring of mask_ + 1
  // elements, element i at i & mask_; limit_ is all ones, depth_ the
  // elements readable.
  T* data_ = nullptr;
  uint64_t n_ = 0;
  uint64_t mask_ = kAll;
  uint64_t limit_ = 0;
  uint64_t cap_ = 0;
  uint64_t depth_ = kAll;
};

// A float converted to a signed 64-bit integer toward zero, saturating at
// the ends of the range; NaN gives 0.
inline int64_t saturating_i64(double x) noexcept {
  if (std::isnan(x)) return 0;
  if (x >= 9223372036854775808.0) return std::numeric_limits<int64_t>::max();
  if (x <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(x);
}

// A warm-up gate: a windowed result stays missing until `count` reaches the
// window length.
struct BarCounter {
  int64_t count = 0;

  bool open(int64_t length) const noexcept { return count >= length; }
};

// A rolling sum over the last L elements of an input series. NaN inputs count
// as 0.0 in the sum but not in `counter`, which counts non-NaN inputs since
// construction (never inputs in the window), so once open the gate stays open.
struct SumState {
  BarCounter counter;
  double sum = 0.0;

  // Takes the newest element of `in`; returns the windowed sum, NaN while the
  // gate is closed. Constant time: the element leaving the window is read back
  // from the series rather than rescanned.
  [[gnu::always_inline]] double update(const Series<double>& in, int64_t length) {
    const double x = in.get(0);
    if (!std::isnan(x)) counter.count += 1;
    const double old = in.get(length);
    sum = (sum + nz(x)) - nz(old);
    return counter.open(length) ? sum : kNaN;
  }
};

// A windowed sum as a simple average: NaN stays NaN.
inline double sma_of(double windowed_sum, int64_t length) noexcept {
  return std::isnan(windowed_sum) ? kNaN : windowed_sum / static_cast<double>(length);
}

// An exponential average seeded by a simple one. `bars` counts evaluations;
// the seed follows the window only on seed-path evaluations, so after a NaN
// breaks the recursion the next seed starts from the sum left by the last
// seed-path evaluation: a stale seed, kept as is.
struct EmaState {
  BarCounter bars;
  SumState seed;
  double prev = kNaN;

  double update(const Series<double>& in, int64_t length, double alpha) {
    bars.count += 1;
    double result;
    if (bars.open(length) && !std::isnan(prev)) {
      result = (1.0 - alpha) * prev + alpha * in.get(0);
    } else {
      result = sma_of(seed.update(in, length), length);
    }
    prev = result;
    return result;
  }
};

// alpha of the exponential and of the running average.
inline double ema_alpha(int64_t length) noexcept { return 2.0 / (static_cast<double>(length) + 1.0); }
inline double rma_alpha(int64_t length) noexcept { return 1.0 / static_cast<double>(length); }

// alpha (or another value of the length alone) for the length of the last
// call: the division is paid when the length changes, not on every
// evaluation. The value is the same.
template <double (*Alpha)(int64_t)>
struct AlphaOf {
  int64_t length = 0;
  double value = Alpha(0);

  double operator()(int64_t l) noexcept {
    if (l != length) [[unlikely]] {
      length = l;
      value = Alpha(l);
    }
    return value;
  }
};

}  // namespace mivra::indicators
