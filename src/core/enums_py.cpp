#include "core/enums_py.h"

namespace mivra {
namespace {

// One static constructor per kind, and __str__ from a table of texts.
template <class Tag, auto Kind>
PyObject* make(PyObject*, PyObject*) {
  return pyext::guard([] { return pyext::Class<Tag>::make(Kind).release(); });
}

template <class Tag, size_t N>
PyObject* str_from(PyObject* self, const char* const (&texts)[N]) {
  return pyext::guard([&] {
    const auto kind = *pyext::Borrow<Tag>(self);
    return pyext::to_py(texts[static_cast<size_t>(kind)]).release();
  });
}

constexpr const char* kPositionTexts[] = {"top_center", "bottom_center"};
constexpr const char* kLineStyleTexts[] = {"solid", "dashed", "dotted"};

PyObject* position_str(PyObject* self) { return str_from<PositionClass>(self, kPositionTexts); }
PyObject* line_style_str(PyObject* self) { return str_from<LineStyleClass>(self, kLineStyleTexts); }

PyMethodDef kPositionMethods[] = {
    pyext::static_method("TopCenter", make<PositionClass, Position::TopCenter>, "TopCenter()\n--\n\n"),
    pyext::static_method("BottomCenter", make<PositionClass, Position::BottomCenter>, "BottomCenter()\n--\n\n"),
    pyext::kMethodEnd,
};

PyMethodDef kLineStyleMethods[] = {
    pyext::static_method("Solid", make<LineStyleClass, LineStyle::Solid>, "Solid()\n--\n\n"),
    pyext::static_method("Dashed", make<LineStyleClass, LineStyle::Dashed>, "Dashed()\n--\n\n"),
    pyext::static_method("Dotted", make<LineStyleClass, LineStyle::Dotted>, "Dotted()\n--\n\n"),
    pyext::kMethodEnd,
};

}  // namespace

void PositionClass::define(pyext::ClassSpec& spec) {
  spec.methods = kPositionMethods;
  spec.slots = {{Py_tp_str, reinterpret_cast<void*>(position_str)}};
}

void LineStyleClass::define(pyext::ClassSpec& spec) {
  spec.methods = kLineStyleMethods;
  spec.slots = {{Py_tp_str, reinterpret_cast<void*>(line_style_str)}};
}

}  // namespace mivra
