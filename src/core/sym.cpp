/*
 * Builds and formats instruments and their asset classes. A kind's text and debug forms index the
 * kSymKinds table by tag, while Other carries its own text; parsing searches that table and falls
 * back to Other. Sym derives a quantity scale from min_qty, prints a short debug form, and makes
 * four crypto presets through one helper that fills the USD ticker fields.
 */
#include "core/sym.h"

#include <cmath>

#include "base/error.h"
#include "base/text.h"

namespace mivra {
namespace {

std::string opt_text_form(const std::optional<std::string>& s) {
  return base::optional_form(s, [](const std::string& text) { return base::quoted(text); });
}

// For ("BITSTAMP", "BTC") this gives ticker "BTCUSD", ticker_id "BITSTAMP:BTCUSD" and id
// "MIVRA__BITSTAMP:BTCUSD"; country and metadata keep their defaults.
Sym crypto_preset(const char* exchange, const char* base, double min_tick, double min_qty, double price_scale) {
  const std::string ticker = std::string(base) + "USD";
  const std::string ticker_id = std::string(exchange) + ":" + ticker;
  Sym s;
  s.id = "MIVRA__" + ticker_id;
  s.ticker_id = ticker_id;
  s.kind = SymKind::of(SymKindTag::Crypto);
  s.min_tick = min_tick;
  s.min_qty = min_qty;
  s.prefix = exchange;
  s.currency = "USD";
  s.base_currency = base;
  s.ticker = ticker;
  s.price_scale = price_scale;
  s.point_value = 1.0;
  return s;
}

}  // namespace

std::string SymKind::text() const {
  if (tag == SymKindTag::Other) return other;
  // Other is handled first because it has no row; every other tag's value is its row index.
  return kSymKinds[static_cast<size_t>(tag)].text;
}

std::string SymKind::debug() const {
  if (tag == SymKindTag::Other) return "Other(" + base::quoted(other) + ")";
  return kSymKinds[static_cast<size_t>(tag)].debug;
}

std::string symkind_to_str(const SymKind& kind) { return kind.text(); }

SymKind symkind_from_str(std::string_view text) {
  // The matching index is cast back to a tag, so the table must keep the order of SymKindTag.
  for (size_t i = 0; i < std::size(kSymKinds); ++i) {
    if (text == kSymKinds[i].text) return SymKind::of(static_cast<SymKindTag>(i));
  }
  return SymKind::make_other(std::string(text));
}

double Sym::qty_scale() const {
  // The negated comparison also rejects NaN, since any comparison with NaN is false.
  if (!(min_qty > 0.0)) base::panic("min_qty must be greater than 0.0");
  // An infinite step would give a scale of 0, and no quantity could be traded.
  if (std::isinf(min_qty)) base::panic("min_qty must be finite");
  const double steps = 1.0 / min_qty;
  // For a min_qty of 0.001, rounding turns 1 / 0.001 into exactly 1000; for 100, the result is
  // 0.01, which rounding would make 0.
  if (min_qty > 1.0) return steps;
  return std::round(steps);  // halves away from zero
}

std::string Sym::text() const {
  return "Sym(ticker_id=" + opt_text_form(ticker_id) + ", id=" + opt_text_form(id) + ", kind=" + kind.debug() + ")";
}

Sym Sym::btc_usd() { return crypto_preset("BITSTAMP", "BTC", 1.0, 0.000001, 1.0); }
Sym Sym::eth_usd() { return crypto_preset("BITSTAMP", "ETH", 0.1, 0.0001, 10.0); }
Sym Sym::sol_usd() { return crypto_preset("BINANCE", "SOL", 0.01, 0.001, 100.0); }
Sym Sym::doge_usd() { return crypto_preset("BINANCE", "DOGE", 0.0001, 0.001, 10000.0); }

}  // namespace mivra
