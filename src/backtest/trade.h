// Trades and their fills: plain values that the order book creates, closes
// and marks to market, and that the Python faces copy out as snapshots.
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/ohlcv_bar.h"

namespace mivra {

// An optional text of a fill in 16 bytes: up to 15 bytes in place (the tags
// the engine makes are bar numbers), a longer one on the heap. A long run
// keeps one closed trade per reversal, so the record's size is what its
// store costs.
class FillText {
 public:
  FillText() noexcept { bytes_[kState] = kNone; }
  FillText(std::nullopt_t) noexcept : FillText() {}
  explicit FillText(std::string_view text) { assign(text); }
  explicit FillText(const std::optional<std::string>& text) : FillText() {
    if (text) assign(*text);
  }
  FillText(const FillText& o) {
    if (o.on_heap()) {
      assign(*o);
    } else {
      std::memcpy(bytes_, o.bytes_, sizeof bytes_);
    }
  }
  FillText(FillText&& o) noexcept {
    std::memcpy(bytes_, o.bytes_, sizeof bytes_);
    o.bytes_[kState] = kNone;
  }
  FillText& operator=(FillText o) noexcept {
    std::swap(bytes_, o.bytes_);
    return *this;
  }
  ~FillText() {
    if (on_heap()) delete heap();
  }

  bool has_value() const noexcept { return bytes_[kState] != kNone; }
  explicit operator bool() const noexcept { return has_value(); }
  // The text; only when has_value().
  std::string_view operator*() const noexcept {
    if (on_heap()) return *heap();
    return {reinterpret_cast<const char*>(bytes_), bytes_[kState]};
  }

 private:
  static constexpr size_t kState = 15;  // inline length, or one of:
  static constexpr unsigned char kHeap = 0x80;
  static constexpr unsigned char kNone = 0xFF;

  void assign(std::string_view text) {
    if (text.size() < kState) {
      std::memcpy(bytes_, text.data(), text.size());
      bytes_[kState] = static_cast<unsigned char>(text.size());
    } else {
      auto* owned = new std::string(text);
      std::memcpy(bytes_, &owned, sizeof owned);
      bytes_[kState] = kHeap;
    }
  }
  bool on_heap() const noexcept { return bytes_[kState] == kHeap; }
  std::string* heap() const noexcept {
    std::string* owned;
    std::memcpy(&owned, bytes_, sizeof owned);
    return owned;
  }

  alignas(8) unsigned char bytes_[16];
};

// One fill of one side of a trade.
struct TradeEvent {
  FillText id;                   // tag of the order that filled; absent when it had none
  uint64_t order_bar_index = 0;  // fill bar - 1 when filling at the open, the fill bar on close
  uint64_t fill_bar_index = 0;
  double price = kNaN;
  FillText comment;  // the engine never sets it
};

enum class TradeDirection : int8_t { Long = 1, Short = -1 };

// "TradeDirection.Long" / "TradeDirection.Short".
std::string_view trade_direction_text(TradeDirection d) noexcept;

// One position leg. Copying a trade copies both events with their texts.
struct Trade {
  // The constructors are written out: an implicit one would let a
  // value-initialised Trade be zeroed whole before its members are set.
  Trade() noexcept {}

  std::optional<TradeEvent> entry;
  std::optional<TradeEvent> exit;
  double size = 0.0;  // signed: > 0 long, < 0 short
  double pnl = kNaN;  // NaN until the first mark; realised once closed

  bool is_active() const noexcept { return entry.has_value() && !exit.has_value(); }
  // The profit of the trade valued at `price` (an entry is required).
  double pnl_at(double price) const noexcept { return (price - entry->price) * size; }
  bool is_closed() const noexcept { return exit.has_value(); }
  // Long for 0.0 and -0.0 too; a NaN size compares false, so it is Short.
  TradeDirection direction() const noexcept { return size >= 0.0 ? TradeDirection::Long : TradeDirection::Short; }
};

}  // namespace mivra
