// Entry of the indicator module: get_core_version and the indicator classes
// in their fixed registration order.
#include "core/version.h"
#include "pyext/module.h"

namespace mivra::indicators {
namespace {

PyObject* get_core_version(PyObject*, PyObject*) {
  return pyext::guard([] { return pyext::to_py(kCoreVersion).release(); });
}

PyMethodDef kGetCoreVersion = pyext::method("get_core_version", get_core_version, "get_core_version()\n--\n\n");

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
