// Python class Timeframe.
#pragma once

#include "core/timeframe.h"
#include "pyext/class.h"

namespace mivra {

// Binds the Timeframe value to its Python class; define fills in its methods, properties and
// slots.
struct TimeframeClass : pyext::ClassTag {
  using Value = Timeframe;
  static constexpr const char* name = "Timeframe";
  static void define(pyext::ClassSpec& desc);
};

using PyTimeframe = pyext::Class<TimeframeClass>;

}  // namespace mivra
