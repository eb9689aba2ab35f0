#include "base/text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace base {
namespace {

struct CodeRange {
  char32_t first;
  char32_t last;
};

#include "base/unicode_tables.inc"

template <size_t N>
bool in_table(const CodeRange (&table)[N], char32_t cp) {
  auto it = std::upper_bound(std::begin(table), std::end(table), cp,
                             [](char32_t c, const CodeRange& r) { return c < r.first; });
  // The tables must be sorted by first without overlap: upper_bound finds the first range starting
  // after cp, so cp lies in the table only if it falls within the range just before that one.
  return it != std::begin(table) && cp <= std::prev(it)->last;
}

// Decodes one UTF-8 sequence; input comes from Python str objects, so it is
// well formed apart from lone surrogates, which decode like any code point.
char32_t decode(std::string_view s, size_t& i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  int len = b0 < 0x80 ? 1 : b0 < 0xE0 ? 2 : b0 < 0xF0 ? 3 : 4;
  // A lead byte whose sequence would run past the end is taken as a single byte, so the reads stay
  // inside the string.
  if (i + len > s.size()) len = 1;
  char32_t cp = len == 1 ? b0 : len == 2 ? (b0 & 0x1F) : len == 3 ? (b0 & 0x0F) : (b0 & 0x07);
  for (int k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  i += len;
  return cp;
}

}  // namespace

DecimalDigits decimal_digits(double finite) {
  char buf[32];
  // Scientific form without a precision gives the shortest digits that read back, so 0.00125
  // becomes "1.25e-03".
  const auto res = std::to_chars(buf, buf + sizeof buf, finite, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<size_t>(res.ptr - buf));  // [-]d[.ddd]e(+|-)xx
  DecimalDigits d;
  if (sci.front() == '-') {
    d.negative = true;
    sci.remove_prefix(1);
  }
  const size_t e = sci.find('e');
  for (char c : sci.substr(0, e)) {
    if (c != '.') d.digits += c;
  }
  std::string_view exp_text = sci.substr(e + 1);
  // std::from_chars does not accept a leading plus sign.
  if (exp_text.front() == '+') exp_text.remove_prefix(1);
  std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), d.exponent);
  return d;
}

void append_positional(std::string& out, const DecimalDigits& d) {
  if (d.negative) out += '-';
  const size_t n = d.digits.size();
  // {"125", -3} gives "0." then exponent minus one zeros, here two, then "125": "0.00125".
  if (d.exponent < 0) {
    out += "0.";
    out.append(static_cast<size_t>(-d.exponent - 1), '0');
    out += d.digits;
  } else if (d.whole()) {
    out += d.digits;
    out.append(static_cast<size_t>(d.exponent) + 1 - n, '0');
  } else {
    // {"125", 1} puts the point after exponent plus one digits: "12.5".
    const size_t point = static_cast<size_t>(d.exponent) + 1;
    out.append(d.digits, 0, point);
    out += '.';
    out.append(d.digits, point);
  }
}

std::string float_debug(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  const DecimalDigits d = decimal_digits(v);
  std::string out;
  const double mag = std::fabs(v);
  // Zero, including -0.0 ("-0" plus ".0"), and magnitudes from 1e-4 up to below 1e16 are written
  // out; whole ones get ".0".
  if (mag == 0.0 || (mag >= 1e-4 && mag < 1e16)) {
    append_positional(out, d);
    if (d.whole()) out += ".0";
    return out;
  }
  // Other magnitudes keep an unpadded exponent: {"15", -5} gives "1.5e-5" and {"1", 16} gives
  // "1e16".
  if (d.negative) out += '-';
  out += d.digits[0];
  if (d.digits.size() > 1) {
    out += '.';
    out.append(d.digits, 1);
  }
  out += 'e';
  out += std::to_string(d.exponent);
  return out;
}

std::string quoted(std::string_view s) {
  std::string out = "\"";
  size_t i = 0;
  while (i < s.size()) {
    const size_t start = i;
    const char32_t cp = decode(s, i);
    switch (cp) {
      // Each escape continues the outer loop and so skips the table check.
      case '\\': out += "\\\\"; continue;
      case '"': out += "\\\""; continue;
      case '\t': out += "\\t"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case 0: out += "\\0"; continue;
      default: break;
    }
    if (in_table(kUnprintable, cp) || in_table(kCombining, cp)) {
      char buf[16];
      std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(cp));
      out += buf;
    } else {
      // Printable code points are copied as their original bytes.
      out.append(s.substr(start, i - start));
    }
  }
  out += '"';
  return out;
}

}  // namespace base
