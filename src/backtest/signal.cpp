/*
 * Counts text writes to signals across the process, maps kind names to SignalKind and back, and
 * builds Signal's debug texts from the kind, the payload and the quoted optional texts.
 */
#include "backtest/signal.h"

#include <atomic>

#include "base/text.h"

namespace mivra {

namespace {
std::atomic<uint64_t> text_writes{0};
}  // namespace

uint64_t signal_text_writes() noexcept { return text_writes.load(std::memory_order_relaxed); }
void count_signal_text_write() noexcept { text_writes.fetch_add(1, std::memory_order_relaxed); }

std::optional<SignalKind> signal_kind_from_name(std::string_view name) noexcept {
  for (size_t i = 0; i < kSignalKindNames.size(); ++i) {
    // The index is the enum value because the names follow the enum's order: "Hold" matches at 2,
    // which is SignalKind::Hold.
    if (kSignalKindNames[i] == name) return static_cast<SignalKind>(i);
  }
  return std::nullopt;
}

std::string Signal::kind_debug() const {
  std::string text(signal_kind_name(kind));
  if (has_payload()) text += "(" + base::float_debug(value) + ")";
  return text;
}

std::string Signal::debug() const {
  auto opt_text = [](const std::optional<std::string>& s) {
    return base::optional_form(s, [](const std::string& t) { return base::quoted(t); });
  };
  return base::Record("Signal").field("kind", kind_debug()).field("id", opt_text(id)).field("comment", opt_text(comment)).finish();
}

}  // namespace mivra
