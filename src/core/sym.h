// The traded instrument (Sym) and its asset class (SymKind): plain values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "base/field.h"

#include "core/ohlcv_bar.h"

namespace mivra {

enum class SymKindTag : uint8_t { Stock, Future, Option, Forex, Crypto, Unknown, Other };

struct SymKindName {
  const char* text;   // the text form: "crypto"
  const char* debug;  // the debug form and the Python constructor: "Crypto"
};

// Every kind but Other, in the order of SymKindTag: the one list the text
// forms, the parser and the Python class read.
inline constexpr SymKindName kSymKinds[] = {{"stock", "Stock"}, {"future", "Future"}, {"option", "Option"},
                                            {"forex", "Forex"}, {"crypto", "Crypto"}, {"unknown", "Unknown"}};
static_assert(std::size(kSymKinds) == static_cast<size_t>(SymKindTag::Other));

struct SymKind {
  SymKindTag tag = SymKindTag::Unknown;
  std::string other;  // the text of an Other kind; empty for the others

  static SymKind of(SymKindTag tag) { return SymKind{tag, {}}; }
  static SymKind make_other(std::string text) { return SymKind{SymKindTag::Other, std::move(text)}; }

  // Trading periods per year: 365 for Crypto, 252 for every other kind
  // (Other texts included, even "crypto").
  double periods() const noexcept { return tag == SymKindTag::Crypto ? 365.0 : 252.0; }

  // Text form ("crypto", or an Other kind's own text) and debug form
  // ("Crypto", "Other(\"text\")").
  std::string text() const;
  std::string debug() const;
};

// The text form, and its reverse: an exact, case-sensitive match of one of
// the six kind texts, otherwise Other holding the text unchanged. Never fails.
std::string symkind_to_str(const SymKind& kind);
SymKind symkind_from_str(std::string_view text);

struct Sym {
  std::optional<std::string> id;
  std::optional<std::string> ticker_id;
  SymKind kind;
  double min_tick = kNaN;
  double min_qty = kNaN;
  std::optional<std::string> prefix;
  std::optional<std::string> currency;
  std::optional<std::string> base_currency;
  std::optional<std::string> ticker;
  std::optional<std::string> country;
  double price_scale = kNaN;
  double point_value = kNaN;
  std::optional<std::string> metadata;

  // Quantity steps per unit; quantities are rounded to multiples of
  // 1 / qty_scale. Up to a step of 1 this is 1 / min_qty rounded half away
  // from zero (exact for decimal steps such as 0.001); above 1 it is
  // 1 / min_qty unrounded, so that a lot of 100 keeps a usable, non-zero
  // scale. Panics "min_qty must be greater than 0.0" for zero, negative or
  // NaN min_qty.
  double qty_scale() const;

  // "Sym(ticker_id=Some(\"BITSTAMP:BTCUSD\"), id=..., kind=Crypto)"
  std::string text() const;

  static Sym btc_usd();
  static Sym eth_usd();
  static Sym sol_usd();
  static Sym doge_usd();
};

// The instrument's fields in declared order: the properties and the dict
// forms follow this list.
inline constexpr auto kSymFields = std::make_tuple(
    base::field("id", &Sym::id), base::field("ticker_id", &Sym::ticker_id), base::field("kind", &Sym::kind),
    base::field("min_tick", &Sym::min_tick), base::field("min_qty", &Sym::min_qty),
    base::field("prefix", &Sym::prefix), base::field("currency", &Sym::currency),
    base::field("base_currency", &Sym::base_currency), base::field("ticker", &Sym::ticker),
    base::field("country", &Sym::country), base::field("price_scale", &Sym::price_scale),
    base::field("point_value", &Sym::point_value), base::field("metadata", &Sym::metadata));

}  // namespace mivra
