// The instruction a strategy gives the backtester for one bar: a plain value
// that every hand-over copies.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mivra {

// In this order: the order is also the variant index of the dict form.
enum class SignalKind : uint8_t { Size, EquityPct, Hold, CloseAll };

inline constexpr std::array<std::string_view, 4> kSignalKindNames{"Size", "EquityPct", "Hold", "CloseAll"};

inline std::string_view signal_kind_name(SignalKind k) noexcept { return kSignalKindNames[static_cast<size_t>(k)]; }
// The kind named exactly (case-sensitive) by `name`.
std::optional<SignalKind> signal_kind_from_name(std::string_view name) noexcept;

struct Signal {
  SignalKind kind = SignalKind::Hold;
  double value = 0.0;  // the payload of Size and EquityPct, stored unchanged (NaN included)
  std::optional<std::string> id;       // becomes the tag of the order the signal produces
  std::optional<std::string> comment;  // carried along; the backtester never reads it

  static Signal hold() noexcept { return Signal{}; }
  static Signal close_all() noexcept { return Signal{SignalKind::CloseAll, 0.0, {}, {}}; }
  static Signal size(double size) noexcept { return Signal{SignalKind::Size, size, {}, {}}; }
  static Signal equity_pct(double pct) noexcept { return Signal{SignalKind::EquityPct, pct, {}, {}}; }
  static Signal long_() noexcept { return equity_pct(1.0); }
  static Signal short_() noexcept { return equity_pct(-1.0); }

  bool has_payload() const noexcept { return kind == SignalKind::Size || kind == SignalKind::EquityPct; }
  // The payload when the kind is `k`, else absent.
  std::optional<double> payload_if(SignalKind k) const noexcept {
    return kind == k ? std::optional<double>(value) : std::nullopt;
  }

  // "Size(0.5)", "EquityPct(-1.0)", "Hold", "CloseAll".
  std::string kind_debug() const;
  // "Signal { kind: EquityPct(1.0), id: None, comment: None }".
  std::string debug() const;
};

// How many times the id or comment of a signal object has been set from
// Python since the process started. A reader that keeps what it read of
// signals across a span in which Python code may run reads them again only
// when this count has moved.
uint64_t signal_text_writes() noexcept;
void count_signal_text_write() noexcept;

}  // namespace mivra
