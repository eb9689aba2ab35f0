/*
 * Builds and reads shared bar lists. arc_ohlcv_new wraps bars in the lock-guarded handle with a
 * default timeframe. SharedReader puts the cursor's reader interface on that handle and takes the
 * read lock once per operation. zip_ohlcv_bars assembles bars from optional columns. reserve_bars
 * grows bar buffers, and resolve_index maps negative indices from the end. The named column
 * accessors of OhlcvReader all go through time_column or float_column.
 */
#include "core/ohlcv.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "base/error.h"
#include "base/text.h"

namespace mivra {

ArcOhlcv arc_ohlcv_new(std::vector<OhlcvBar> bars) { return ArcOhlcv::make(Ohlcv{std::move(bars), Timeframe{}}); }

void arc_ohlcv_set_timeframe(const ArcOhlcv& arc, const Timeframe& timeframe) { arc.write()->timeframe = timeframe; }

void reserve_bars(std::vector<OhlcvBar>& bars, size_t n) {
  constexpr size_t kHuge = size_t{2} << 20;
  const bool fresh = bars.capacity() < n;
  bars.reserve(n);
  const size_t bytes = bars.capacity() * sizeof(OhlcvBar);
  // Advice is given only when reserve grew the buffer, so the new memory is not yet touched. A
  // buffer of at least 4 MiB always contains one whole aligned 2 MiB page.
  if (!fresh || bytes < 2 * kHuge) return;
  // Advise only the whole huge pages inside the new buffer, before it is touched.
  const auto first = (reinterpret_cast<uintptr_t>(bars.data()) + kHuge - 1) & ~(kHuge - 1);
  // For example, with data at 0x1F0000 and 5 MiB of bars, first is 0x200000 and last is 0x600000.
  // That advises 4 MiB and leaves both partial ends alone.
  const auto last = (reinterpret_cast<uintptr_t>(bars.data()) + bytes) & ~(kHuge - 1);
#ifdef MADV_HUGEPAGE  // Linux only
  if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#endif
}

std::optional<uint64_t> resolve_index(int64_t index, uint64_t count) noexcept {
  if (index >= 0) {
    if (static_cast<uint64_t>(index) < count) return static_cast<uint64_t>(index);
    return std::nullopt;
  }
  const uint64_t back = static_cast<uint64_t>(-(index + 1)) + 1;  // |index| without overflow
  // With count 5, index -1 gives back 1 and position 4. Index -6 gives back 6, which is past the
  // count, so the result is nullopt.
  if (back > count) return std::nullopt;
  return count - back;
}

namespace {

// Joins each bar's debug form with ", " inside brackets. The result is the bars field of the Ohlcv
// record.
std::string ohlcv_debug(const Ohlcv& o) {
  std::string bars = "[";
  for (size_t i = 0; i < o.bars.size(); ++i) {
    if (i > 0) bars += ", ";
    bars += o.bars[i].debug();
  }
  bars += "]";
  return base::Record("Ohlcv").field("bars", bars).field("timeframe", o.timeframe.debug()).finish();
}

std::vector<OhlcvBar> checked_slice(const std::vector<OhlcvBar>& bars, uint64_t start, uint64_t end) {
  // An equal start and end gives an empty copy. Any other bad range panics with a message naming
  // both bounds and the bar count.
  if (start > end || end > bars.size()) {
    base::panic("slice range " + std::to_string(start) + ".." + std::to_string(end) + " out of range for " +
                std::to_string(bars.size()) + " bars");
  }
  return std::vector<OhlcvBar>(bars.begin() + static_cast<ptrdiff_t>(start),
                               bars.begin() + static_cast<ptrdiff_t>(end));
}

template <class Pred>
std::optional<uint64_t> find_first(const std::vector<OhlcvBar>& bars, Pred pred) {
  // A linear scan in stored order. Bars without an open time never match, so a list with no open
  // times gives nullopt.
  for (size_t i = 0; i < bars.size(); ++i) {
    if (bars[i].open_time && pred(*bars[i].open_time)) return i;
  }
  return std::nullopt;
}

// Every operation takes the list's read lock for its own step only. Searches
// scan under the read lock instead of copying the bars first: no caller can
// tell the difference, and the scan makes no allocation.
class SharedReader final : public OhlcvReader {
 public:
  // The base constructor reads arc's published size word before arc is moved into arc_. arc_ keeps
  // that word alive for len().
  explicit SharedReader(ArcOhlcv arc) : OhlcvReader(arc.size_word()), arc_(std::move(arc)) {}
  std::string debug() const override {
    return base::Record("ArcOhlcv").field("inner", "RwLock { data: " + ohlcv_debug(*arc_.read()) + " }").finish();
  }
  std::optional<OhlcvBar> get(uint64_t i) const override {
    auto g = arc_.read();
    if (i < g->bars.size()) return g->bars[i];
    return std::nullopt;
  }
  std::optional<OhlcvBar> at(int32_t index) const override {
    auto g = arc_.read();
    auto i = resolve_index(index, g->bars.size());
    if (!i) return std::nullopt;
    return g->bars[*i];
  }
  View view(uint64_t first, size_t max) const override {
    auto g = arc_.read();
    const std::vector<OhlcvBar>& bars = g->bars;
    const uint64_t count = bars.size();
    // n is min(max, count - first), or 0 once first reaches count. For example, count 10, first 8,
    // max 5 gives n 2.
    const size_t n = first < count ? static_cast<size_t>(std::min<uint64_t>(max, count - first)) : 0;
    // When n is 0 the pointer stays at data(), so a first past the end never offsets it beyond the
    // buffer.
    const OhlcvBar* at = bars.data() + (n > 0 ? first : 0);
    // The guard moves into the View, so the read lock lasts as long as the caller keeps the view.
    return View{std::move(g), at, n, count};
  }
  Timeframe timeframe() const override { return arc_.read()->timeframe; }
  std::vector<OhlcvBar> slice(uint64_t start, uint64_t end) const override {
    return checked_slice(arc_.read()->bars, start, end);
  }
  std::vector<OhlcvBar> bars() const override { return arc_.read()->bars; }
  // Copies the handle, not the bars: the new reader sees every later write to the same list.
  std::unique_ptr<OhlcvReader> clone_box() const override { return std::make_unique<SharedReader>(arc_); }
  std::optional<uint64_t> find_open_time_eq(const DateTime& t) const override {
    return find_first(arc_.read()->bars, [&](const DateTime& x) { return x == t; });
  }
  std::optional<uint64_t> find_open_time_geq(const DateTime& t) const override {
    return find_first(arc_.read()->bars, [&](const DateTime& x) { return x >= t; });
  }
  std::optional<std::string> sanity_check() const override { return sanity_check_bars(arc_.read()->bars); }
  std::vector<OptTime> time_column(OptTime OhlcvBar::*field) const override {
    return column_of(arc_.read()->bars, field);
  }
  std::vector<double> float_column(double OhlcvBar::*field) const override {
    return column_of(arc_.read()->bars, field);
  }

 private:
  ArcOhlcv arc_;
};

}  // namespace

std::unique_ptr<OhlcvReader> make_shared_reader(ArcOhlcv arc) { return std::make_unique<SharedReader>(std::move(arc)); }

std::vector<OptTime> OhlcvReader::open_time() const { return time_column(&OhlcvBar::open_time); }
std::vector<OptTime> OhlcvReader::close_time() const { return time_column(&OhlcvBar::close_time); }
std::vector<double> OhlcvReader::open() const { return float_column(&OhlcvBar::open); }
std::vector<double> OhlcvReader::high() const { return float_column(&OhlcvBar::high); }
std::vector<double> OhlcvReader::low() const { return float_column(&OhlcvBar::low); }
std::vector<double> OhlcvReader::close() const { return float_column(&OhlcvBar::close); }
std::vector<double> OhlcvReader::volume() const { return float_column(&OhlcvBar::volume); }

std::vector<OhlcvBar> zip_ohlcv_bars(BarColumns columns) {
  std::optional<size_t> len;
  // The first present column fixes len. A later column of another length panics with that column's
  // assertion text.
  auto check = [&](const auto& field, const auto& col) {
    if (!col) return;
    if (!len) {
      len = col->size();
    } else if (col->size() != *len) {
      base::panic(std::string("assertion failed: ") + field.name + ".is_none() || " + field.name +
                  ".as_ref().unwrap().len() == len");
    }
  };
  std::vector<OhlcvBar> bars;
  std::apply(
      [&](const auto&... field) {
        // Columns are paired with kBarFields by tuple position, so BarColumns must follow the same
        // field order. All lengths are checked before anything is allocated.
        std::apply([&](const auto&... col) { (check(field, col), ...); }, columns);
        reserve_bars(bars, len.value_or(0));
        // Resizing gives every bar its defaults (no time, NaN), which absent columns leave in
        // place. If no column is present, the result is empty.
        bars.resize(len.value_or(0));
        std::apply(
            [&](const auto&... col) {
              // For each bar, every present column writes its i-th value into its field through
              // field.of.
              for (size_t i = 0; i < bars.size(); ++i) {
                OhlcvBar& b = bars[i];
                ((col ? void(field.of(b) = (*col)[i]) : void()), ...);
              }
            },
            columns);
      },
      kBarFields);
  return bars;
}

}  // namespace mivra
