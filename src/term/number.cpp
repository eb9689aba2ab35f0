#include "term/number.h"

#include <array>
#include <charconv>
#include <cmath>

namespace mivra::term {

std::string fixed(double value, int digits) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  // to_chars prints the exact binary value rounded to nearest, ties to even;
  // the largest double needs 309 digits before the point.
  std::array<char, 400> buf;
  const auto res = std::to_chars(buf.data(), buf.data() + buf.size(), value,
                                 std::chars_format::fixed, digits);
  return std::string(buf.data(), res.ptr);
}

}  // namespace mivra::term
