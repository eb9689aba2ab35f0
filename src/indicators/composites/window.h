// What the composites take from the highest/lowest window rule.
#pragma once

#include <optional>

#include "indicators/builtins/shared_steps.h"

namespace mivra::indicators {

// The extreme's value, NaN while the window warms up.
inline double extreme_value(const std::optional<WindowExtreme>& e) noexcept { return e ? e->value : kNaN; }

}  // namespace mivra::indicators
