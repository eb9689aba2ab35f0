// The debug text forms shared by every record: plain C++, no Python.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace base {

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
