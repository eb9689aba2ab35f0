// The body of the main script. It declares no indicator of its own: each
// evaluation only mirrors the bar into the built-in series, and a collect
// returns the script's alerts and local values (none here).
#pragma once

#include "indicators/runtime/ctx.h"

namespace mivra::indicators {

struct MainScript {
  // Its built-in series have no reader here: only the check that the bar exists remains.
  static constexpr bool kReadsBuiltins = false;
  void step(RuntimeCtx&) {}
};

}  // namespace mivra::indicators
