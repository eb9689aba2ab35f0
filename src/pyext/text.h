// The text forms live in base/text.h; these names keep older code reading as
// before.
#pragma once

#ifdef MIVRA_NATIVE_CHECK
#error "native code includes base/text.h, never pyext/"
#endif

#include "base/text.h"

namespace pyext {
using base::float_debug;
using base::optional_form;
using base::quoted;
using base::Record;
}  // namespace pyext
