// Bar lists: the plain list, the shared lock-guarded handle and the reader
// interface through which a cursor sees its bars.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "core/ohlcv_bar.h"
#include "core/timeframe.h"
#include "base/shared.h"

namespace mivra {

// A list of bars in stored order, with its period.
struct Ohlcv {
  std::vector<OhlcvBar> bars;
  Timeframe timeframe;

  // The number of bars; the shared handle publishes it for lock-free reads.
  size_t size() const noexcept { return bars.size(); }
};

// The shared handle: copies share one list; every access goes through its
// reader-writer lock (read() / write() guards). Never build Python objects
// while holding a guard.
using ArcOhlcv = base::RwShared<Ohlcv>;

ArcOhlcv arc_ohlcv_new(std::vector<OhlcvBar> bars);

// One field of every bar, in stored order.
template <class T>
std::vector<T> column_of(const std::vector<OhlcvBar>& bars, T OhlcvBar::*field) {
  std::vector<T> out;
  out.reserve(bars.size());
  for (const OhlcvBar& b : bars) out.push_back(b.*field);
  return out;
}

// Reserves room for `n` bars and asks the kernel to back a large list with
// huge pages: bulk passes over millions of bars are bound by memory traffic,
// page faults and TLB misses, which huge pages cut.
void reserve_bars(std::vector<OhlcvBar>& bars, size_t n);
void arc_ohlcv_set_timeframe(const ArcOhlcv& arc, const Timeframe& timeframe);

// Read access to a bar list, as a cursor needs it: the shared store holds an
// ArcOhlcv and takes the list's read lock per operation.
class OhlcvReader {
 public:
  virtual ~OhlcvReader() = default;

  virtual std::string debug() const = 0;
  // The number of bars: one load, no lock and no virtual call, since the
  // cursor checks it on every move and every indicator call. The shared
  // store reads the count its list publishes (see RwShared::size_word).
  uint64_t len() const noexcept { return count_->load(std::memory_order_acquire); }
  virtual std::optional<OhlcvBar> get(uint64_t index) const = 0;
  // Negative indices count from the end; out of range gives nullopt.
  virtual std::optional<OhlcvBar> at(int32_t index) const = 0;
  virtual Timeframe timeframe() const = 0;
  // Up to `max` bars from bar `first` on, read in place under the list's
  // read lock, which the view holds until it goes: `size` of them (0 when
  // first is at or past the end), and the number of bars of the list.
  struct View {
    ArcOhlcv::ReadGuard lock;
    const OhlcvBar* bars;
    size_t size;
    uint64_t count;
  };
  virtual View view(uint64_t first, size_t max) const = 0;
  // Copies of bars [start, end); panics when start > end or end > len (a caller's bug).
  virtual std::vector<OhlcvBar> slice(uint64_t start, uint64_t end) const = 0;
  virtual std::vector<OhlcvBar> bars() const = 0;
  // Another handle on the same list.
  virtual std::unique_ptr<OhlcvReader> clone_box() const = 0;
  // First bar in stored order whose open time equals / is at or after t.
  virtual std::optional<uint64_t> find_open_time_eq(const DateTime& t) const = 0;
  virtual std::optional<uint64_t> find_open_time_geq(const DateTime& t) const = 0;
  // The sanity check's finding, or nullopt when every bar passes.
  virtual std::optional<std::string> sanity_check() const = 0;

  // One field of every bar, in stored order (one snapshot under the read lock).
  virtual std::vector<OptTime> time_column(OptTime OhlcvBar::*field) const = 0;
  virtual std::vector<double> float_column(double OhlcvBar::*field) const = 0;
  std::vector<OptTime> column(OptTime OhlcvBar::*field) const { return time_column(field); }
  std::vector<double> column(double OhlcvBar::*field) const { return float_column(field); }

  // The column lists.
  std::vector<OptTime> open_time() const;
  std::vector<OptTime> close_time() const;
  std::vector<double> open() const;
  std::vector<double> high() const;
  std::vector<double> low() const;
  std::vector<double> close() const;
  std::vector<double> volume() const;

 protected:
  explicit OhlcvReader(const std::atomic<uint64_t>& count) noexcept : count_(&count) {}

 private:
  const std::atomic<uint64_t>* count_;
};

std::unique_ptr<OhlcvReader> make_shared_reader(ArcOhlcv arc);

// Index from the end over `count` bars: position of index i, or nullopt.
std::optional<uint64_t> resolve_index(int64_t index, uint64_t count) noexcept;

// The sanity check over bars.
std::optional<std::string> sanity_check_bars(const std::vector<OhlcvBar>& bars);

// One optional column per bar field, in the order of kBarFields.
template <class... F>
std::tuple<std::optional<std::vector<typename F::value_type>>...> bar_columns_of(const std::tuple<F...>&);
using BarColumns = decltype(bar_columns_of(kBarFields));

// Builds bars from optional columns (an absent column leaves the field at its
// default); a column whose length differs from the first present one raises
// the panic with the column's assertion message.
std::vector<OhlcvBar> zip_ohlcv_bars(BarColumns columns);

}  // namespace mivra
