// The shared handles live in base/shared.h; these names keep older code
// reading as before.
#pragma once

#include "base/shared.h"

namespace pyext {
using base::RwShared;
using base::SharedCell;
}  // namespace pyext
