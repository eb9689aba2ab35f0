// The shared handles live in base/shared.h; these names keep older code
// reading as before.
#pragma once

#ifdef MIVRA_NATIVE_CHECK
#error "native code includes base/shared.h, never pyext/"
#endif

#include "base/shared.h"

namespace pyext {
using base::RwShared;
using base::SharedCell;
}  // namespace pyext
