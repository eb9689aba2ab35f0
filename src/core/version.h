/*
 * Holds the core library's version string as one compile-time constant.
 */
#pragma once

namespace mivra {
inline constexpr const char* kCoreVersion = "0.2.9";
}
