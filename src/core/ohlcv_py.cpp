#include "core/ohlcv_py.h"

namespace mivra {

void OhlcvClass::define(pyext::ClassSpec&) {}

}  // namespace mivra
