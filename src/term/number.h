// Fixed-point text of a float, as the report and the chart labels print it.
#pragma once

#include <string>

namespace mivra::term {

// `digits` digits after the point, rounded from the exact binary value with
// halves to even; no exponent, no separators; a negative value keeps its sign
// when it rounds to zero ("-0.00"); "NaN", "inf" and "-inf" carry no digits.
std::string fixed(double value, int digits);

}  // namespace mivra::term
