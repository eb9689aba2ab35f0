/*
 * Builds the debug text of a bar: each field in kBarFields order goes into a Record, times through
 * opt_time_debug and numbers through float_debug.
 */
#include "core/ohlcv_bar.h"

#include "base/text.h"

namespace mivra {

std::string opt_time_debug(const OptTime& t) {
  return base::optional_form(t, base::datetime_debug);
}

namespace {
std::string form(const OptTime& t) { return opt_time_debug(t); }
std::string form(double v) { return base::float_debug(v); }
}  // namespace

std::string OhlcvBar::debug() const {
  base::Record record("OhlcvBar");
  base::for_each_field(kBarFields, [&](const auto& f) { record.field(f.name, form(f.of(*this))); });
  return record.finish();
}

}  // namespace mivra
