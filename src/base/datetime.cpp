/*
 * Formats a DateTime as ISO-8601 UTC text ending in Z, built in a 64-byte buffer.
 */
#include "base/datetime.h"

#include <cinttypes>
#include <cstdio>

namespace base {

std::string datetime_debug(const DateTime& t) {
  const CivilDate d = t.date();
  const int64_t sod = t.second_of_day();
  char buf[64];
  int n = 0;
  // Years outside 0..9999 get an explicit sign and at least five characters: -1 prints as -0001,
  // 10000 as +10000.
  if (d.year >= 0 && d.year <= 9999) {
    n = std::snprintf(buf, sizeof buf, "%04" PRId64, d.year);
  } else {
    n = std::snprintf(buf, sizeof buf, "%+05" PRId64, d.year);
  }
  n += std::snprintf(buf + n, sizeof buf - n, "-%02u-%02uT%02d:%02d:%02d", d.month, d.day,
                     static_cast<int>(sod / 3600), static_cast<int>(sod / 60 % 60),
                     static_cast<int>(sod % 60));
  const int64_t micros = t.micros();
  if (micros != 0) {
    // Whole milliseconds print three digits, others six: 123000 µs gives .123, 123 µs gives
    // .000123.
    if (micros % 1000 == 0) {
      n += std::snprintf(buf + n, sizeof buf - n, ".%03d", static_cast<int>(micros / 1000));
    } else {
      n += std::snprintf(buf + n, sizeof buf - n, ".%06d", static_cast<int>(micros));
    }
  }
  buf[n++] = 'Z';
  return std::string(buf, static_cast<size_t>(n));
}

}  // namespace base
