// Entry of the core module: the registration table in its fixed order.
#include "backtest/metrics_py.h"
#include "backtest/backtest_py.h"
#include "backtest/signal_py.h"
#include "backtest/trade_py.h"
#include "core/ctx_py.h"
#include "core/enums_py.h"
#include "core/ohlcv_bar_py.h"
#include "core/ohlcv_py.h"
#include "core/sym_py.h"
#include "core/timeframe_py.h"
#include "modules/version.h"
#include "pyext/decl.h"
#include "pyext/module.h"

namespace mivra {
namespace {

// The Python name here carries a leading underscore, while the function behind it is core_version,
// the same one the indicator module exposes as get_core_version.
PyMethodDef kGetCoreVersion = pyext::function<"_get_core_version", core_version>();

// Every class and function of the module, in the order of __all__. Classes
// and functions of later parts take their places here when they land.
const pyext::ModuleEntry kEntries[] = {
    pyext::class_entry<TimeframeClass>(),
    pyext::class_entry<SymClass>(),
    pyext::class_entry<SymKindClass>(),
    pyext::class_entry<OhlcvClass>(),
    pyext::class_entry<CtxClass>(),
    pyext::class_entry<TradeClass>(),
    pyext::class_entry<TradeEventClass>(),
    pyext::class_entry<TradeDirectionClass>(),
    pyext::class_entry<BacktestClass>(),
    pyext::class_entry<SignalClass>(),
    pyext::class_entry<OhlcvBarClass>(),
    pyext::class_entry<LineStyleClass>(),
    pyext::class_entry<PositionClass>(),
    pyext::class_entry<CtxSkipClass>(),
    pyext::function_entry(&kGetCoreVersion),
    pyext::function_entry(&metric_functions::expectancy),
    pyext::function_entry(&metric_functions::expectancy_score),
    pyext::function_entry(&metric_functions::pnl),
    pyext::function_entry(&metric_functions::profit_factor),
    pyext::function_entry(&metric_functions::long_net_profit_ratio),
    pyext::function_entry(&metric_functions::win_rate),
    pyext::function_entry(&metric_functions::avg_trade),
    pyext::function_entry(&metric_functions::avg_winning_trade),
    pyext::function_entry(&metric_functions::avg_losing_trade),
    pyext::function_entry(&metric_functions::avg_win_loss_ratio),
    pyext::function_entry(&metric_functions::sharpe_ratio),
    pyext::function_entry(&metric_functions::sortino_ratio),
    pyext::function_entry(&metric_functions::sharpe_ratio_from_returns),
    pyext::function_entry(&metric_functions::sortino_ratio_from_returns),
    pyext::function_entry(&metric_functions::omega_ratio_from_returns),
    pyext::function_entry(&metric_functions::omega_ratio),
    pyext::function_entry(&metric_functions::net_profit_pct),
    pyext::function_entry(&metric_functions::gross_profit_pct),
    pyext::function_entry(&metric_functions::gross_loss_pct),
    pyext::function_entry(&metric_functions::long_net_profit_pct),
    pyext::function_entry(&metric_functions::short_net_profit_pct),
    pyext::function_entry(&metric_functions::accuracy),
    pyext::function_entry(&metric_functions::precision),
    pyext::function_entry(&metric_functions::recall),
    pyext::function_entry(&metric_functions::f1),
    pyext::function_entry(&metric_functions::annualization_factor),
    pyext::function_entry(&metric_functions::max_drawdown_from_equity),
};

// Module "mivra_core" with an empty docstring, no per-module state (m_size 0) and a null method
// table. Every function, like every class, is added from kEntries through init_module, so a new
// function needs a function_entry row in that array, not a PyMethodDef here.
PyModuleDef kModule = {PyModuleDef_HEAD_INIT, "mivra_core", "", 0, nullptr, nullptr, nullptr, nullptr, nullptr};
// The module cell that init_module takes along with the definition; it has static storage, so it
// lasts as long as the loaded module.
pyext::ModuleCell kCell;

}  // namespace
}  // namespace mivra

// CPython finds this function by the name PyInit_ followed by the module name, so it must change
// together with the "mivra_core" in kModule. init_module builds the module from kModule, kCell and
// the entries of kEntries.
PyMODINIT_FUNC PyInit_mivra_core() { return pyext::init_module(&mivra::kModule, mivra::kCell, mivra::kEntries); }
