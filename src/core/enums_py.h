// Python classes Position and LineStyle: small kinds with a text form.
#pragma once

#include <cstdint>

#include "pyext/class.h"

namespace mivra {

enum class Position : uint8_t { TopCenter = 0, BottomCenter = 1 };
enum class LineStyle : uint8_t { Solid = 0, Dashed = 1, Dotted = 2 };

struct PositionClass : pyext::ClassTag {
  using Value = Position;
  static constexpr const char* name = "Position";
  static void define(pyext::ClassSpec& desc);
};

struct LineStyleClass : pyext::ClassTag {
  using Value = LineStyle;
  static constexpr const char* name = "LineStyle";
  static void define(pyext::ClassSpec& desc);
};

}  // namespace mivra
