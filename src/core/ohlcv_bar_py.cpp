#include "core/ohlcv_bar_py.h"

namespace mivra {

void OhlcvBarClass::define(pyext::ClassSpec&) {}

}  // namespace mivra
