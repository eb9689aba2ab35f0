// The debug text forms shared by every record: plain C++, no Python.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace base {

// A finite number as the shortest decimal digits that read back to it: the
// sign, the digits without the point ("0" for zero) and the power of ten of
// the first digit. 0.00125 gives {false, "125", -3}; -1e21 {true, "1", 21}.
struct DecimalDigits {
  bool negative = false;
  std::string digits;
  int exponent = 0;

  // Written out, every digit stands left of the point.
  bool whole() const noexcept { return exponent >= 0 && digits.size() <= static_cast<size_t>(exponent) + 1; }
};
DecimalDigits decimal_digits(double finite);

// Appends the number written out without an exponent, its sign first:
// "1250", "-12.5", "0.00125"; a whole number has no point.
void append_positional(std::string& out, const DecimalDigits& d);

// Shortest round-trip digits; "NaN", "inf", "-0.0", "1.0", "1e16", "1.5e-5".
std::string float_debug(double v);

// The text between double quotes with \\, \", \t, \n, \r, \0 escaped and
// unprintable characters and combining marks as \u{hex}.
std::string quoted(std::string_view utf8);

// "None", or "Some(" + form(value) + ")"; works for any optional-like value.
template <class Optional, class Form>
std::string optional_form(const Optional& value, Form&& form) {
  return value ? "Some(" + form(*value) + ")" : "None";
}

// Builds "Name { a: 1.0, b: None }".
class Record {
 public:
  explicit Record(std::string_view name) : text_(name) {}
  Record& field(std::string_view name, std::string_view form) {
    text_ += first_ ? " { " : ", ";
    first_ = false;
    text_ += name;
    text_ += ": ";
    text_ += form;
    return *this;
  }
  std::string finish() {
    if (!first_) text_ += " }";
    return std::move(text_);
  }

 private:
  std::string text_;
  bool first_ = true;
};

}  // namespace base
