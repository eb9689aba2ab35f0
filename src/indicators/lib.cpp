// Entry of the indicator module: get_core_version and the indicator classes
// in their fixed registration order.
#include "core/version.h"
#include "pyext/decl.h"
#include "pyext/module.h"

namespace mivra::indicators {
namespace {

pyext::Ref get_core_version(PyObject*) { return pyext::to_py(kCoreVersion); }

PyMethodDef kGetCoreVersion = pyext::function<"get_core_version", get_core_version>();

// get_core_version, then the indicator classes in registration order; each
// family of classes takes its places here when it lands.
const pyext::ModuleEntry kEntries[] = {
    pyext::function_entry(&kGetCoreVersion),
};

PyModuleDef kModule = {PyModuleDef_HEAD_INIT, "_lib", "", 0, nullptr, nullptr, nullptr, nullptr, nullptr};
pyext::ModuleCell kCell;

}  // namespace
}  // namespace mivra::indicators

PyMODINIT_FUNC PyInit__lib() {
  return pyext::init_module(&mivra::indicators::kModule, mivra::indicators::kCell, mivra::indicators::kEntries);
}
