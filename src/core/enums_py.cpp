/*
 * Registers the Python classes Position and LineStyle. Each kind gets its own static constructor,
 * made from the template make. Each class also gets a __str__ that uses the kind's number to pick
 * an entry from a text table. define hands the method table and the str slot to the class spec.
 */
#include "core/enums_py.h"

#include "pyext/decl.h"

namespace mivra {
namespace {

// One static constructor per kind, and __str__ from a table of texts.
template <class Tag, auto Kind>
pyext::Ref make(PyObject*) {
  return pyext::Class<Tag>::make(Kind);
}

// The kind is read through a shared borrow, and its numeric value is the table index. For example,
// LineStyle::Dotted (2) gives "dotted".
template <class Tag, size_t N>
PyObject* str_from(PyObject* self, const char* const (&texts)[N]) {
  return pyext::guard([&] {
    const auto kind = *pyext::Borrow<Tag>(self);
    return pyext::to_py(texts[static_cast<size_t>(kind)]).release();
  });
}

// Entry i must be the text of the kind whose value is i. Adding a kind means appending its text
// here in the enum's order.
constexpr const char* kPositionTexts[] = {"top_center", "bottom_center"};
constexpr const char* kLineStyleTexts[] = {"solid", "dashed", "dotted"};

PyObject* position_str(PyObject* self) { return str_from<PositionClass>(self, kPositionTexts); }
PyObject* line_style_str(PyObject* self) { return str_from<LineStyleClass>(self, kLineStyleTexts); }

using PositionMethods = pyext::Methods<"Position">;
using LineStyleMethods = pyext::Methods<"LineStyle">;

// Each table ends with kMethodEnd, which marks where Python stops reading method entries.
PyMethodDef kPositionMethods[] = {
    PositionMethods::static_method<"TopCenter", make<PositionClass, Position::TopCenter>>(),
    PositionMethods::static_method<"BottomCenter", make<PositionClass, Position::BottomCenter>>(),
    pyext::kMethodEnd,
};

PyMethodDef kLineStyleMethods[] = {
    LineStyleMethods::static_method<"Solid", make<LineStyleClass, LineStyle::Solid>>(),
    LineStyleMethods::static_method<"Dashed", make<LineStyleClass, LineStyle::Dashed>>(),
    LineStyleMethods::static_method<"Dotted", make<LineStyleClass, LineStyle::Dotted>>(),
    pyext::kMethodEnd,
};

}  // namespace

void PositionClass::define(pyext::ClassSpec& desc) {
  desc.methods = kPositionMethods;
  // Py_tp_str sends str() of a Position to position_str.
  desc.slots = {{Py_tp_str, reinterpret_cast<void*>(position_str)}};
}

void LineStyleClass::define(pyext::ClassSpec& desc) {
  desc.methods = kLineStyleMethods;
  desc.slots = {{Py_tp_str, reinterpret_cast<void*>(line_style_str)}};
}

}  // namespace mivra
