// Entry of the core module: the registration table in its fixed order.
#include "core/ctx_py.h"
#include "core/enums_py.h"
#include "core/ohlcv_bar_py.h"
#include "core/ohlcv_py.h"
#include "core/sym_py.h"
#include "core/timeframe_py.h"
#include "core/version.h"
#include "pyext/decl.h"
#include "pyext/module.h"

namespace mivra {
namespace {

pyext::Ref get_core_version(PyObject*) { return pyext::to_py(kCoreVersion); }

PyMethodDef kGetCoreVersion = pyext::function<"_get_core_version", get_core_version>();

// Every class and function of the module, in the order of __all__. Classes
// and functions of later parts take their places here when they land.
const pyext::ModuleEntry kEntries[] = {
    pyext::class_entry<TimeframeClass>(),
    pyext::class_entry<SymClass>(),
    pyext::class_entry<SymKindClass>(),
    pyext::class_entry<OhlcvClass>(),
    pyext::class_entry<CtxClass>(),
    // Trade, TradeEvent, TradeDirection, Backtest, Signal
    pyext::class_entry<OhlcvBarClass>(),
    pyext::class_entry<LineStyleClass>(),
    pyext::class_entry<PositionClass>(),
    pyext::class_entry<CtxSkipClass>(),
    pyext::function_entry(&kGetCoreVersion),
    // the metric functions
};

PyModuleDef kModule = {PyModuleDef_HEAD_INIT, "mivra_core", "", 0, nullptr, nullptr, nullptr, nullptr, nullptr};
pyext::ModuleCell kCell;

}  // namespace
}  // namespace mivra

PyMODINIT_FUNC PyInit_mivra_core() { return pyext::init_module(&mivra::kModule, mivra::kCell, mivra::kEntries); }
