// Python class OhlcvBar.
#pragma once

#include "core/ohlcv_bar.h"
#include "pyext/class.h"

namespace mivra {

// Tag binding the Python class OhlcvBar to the OhlcvBar value; define in ohlcv_bar_py.cpp fills
// its spec.
struct OhlcvBarClass : pyext::ClassTag {
  using Value = OhlcvBar;
  static constexpr const char* name = "OhlcvBar";
  static void define(pyext::ClassSpec& desc);
};

using PyOhlcvBar = pyext::Class<OhlcvBarClass>;

}  // namespace mivra
