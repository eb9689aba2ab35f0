#pragma once

// The package version, handed in by the build from pyproject.toml (its one
// home), so that the wheel's metadata and both modules always agree.
#ifndef MIVRA_VERSION
#error "MIVRA_VERSION is set by the build (CMakeLists.txt) from pyproject.toml"
#endif

#include "pyext/convert.h"

namespace mivra {

inline constexpr const char* kCoreVersion = MIVRA_VERSION;

// The version as both modules hand it out (each under a name of its own).
inline pyext::Ref core_version(PyObject*) { return pyext::to_py(kCoreVersion); }

}  // namespace mivra
