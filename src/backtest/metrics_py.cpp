// Python faces of the metric formulas. Each function is one line below: its
// name, the native formula and its parameter names. The parameters' C++ types
// choose their converters (double: a real number; uint64_t: a count, an int
// from 0 to 2^64 - 1; a span: a sequence of real numbers other than a str;
// Timeframe: a Timeframe object), and the text signature comes from the names.
#include "backtest/metrics_py.h"

#include <cstdint>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "backtest/metrics.h"
#include "core/timeframe_py.h"
#include "pyext/class.h"
#include "pyext/decl.h"

namespace mivra::metric_functions {
namespace {

template <class F>
struct Params;
template <class R, class... A>
struct Params<R (*)(A...)> {
  using Tuple = std::tuple<A...>;
};
template <class R, class... A>
struct Params<R (*)(A...) noexcept> : Params<R (*)(A...)> {};

// How a parameter is held between its conversion and the call: a sequence is
// copied into a vector that lives for the call, everything else by value.
template <class A>
using Held = std::conditional_t<std::is_same_v<A, metrics::Values>, std::vector<double>, std::decay_t<A>>;

template <class A>
Held<A> convert(const pyext::BoundArgs& a, int i) {
  using T = std::decay_t<A>;
  if constexpr (std::is_same_v<T, metrics::Values>) {
    return a.convert(i, [](PyObject* o) { return pyext::vec_from_py<double>(o); });
  } else if constexpr (std::is_same_v<T, Timeframe>) {
    return pyext::value_of<TimeframeClass>(a, i);
  } else {
    static_assert(std::is_same_v<T, double> || std::is_same_v<T, uint64_t>);
    return a.get<T>(i);
  }
}

template <auto Formula>
struct Metric {
  using Args = typename Params<decltype(Formula)>::Tuple;
  static constexpr size_t arity = std::tuple_size_v<Args>;

  template <size_t... I>
  static double run(const pyext::BoundArgs& a, std::index_sequence<I...>) {
    // Braced initialization converts strictly from left to right, so the
    // first refused argument is the one reported.
    std::tuple<Held<std::tuple_element_t<I, Args>>...> held{convert<std::tuple_element_t<I, Args>>(a, I)...};
    return std::apply(Formula, held);
  }

  static pyext::Ref call(PyObject*, const pyext::BoundArgs& a) {
    return pyext::to_py(run(a, std::make_index_sequence<arity>()));
  }
};

template <pyext::FixedString Name, auto Formula, pyext::FixedString... P>
constexpr PyMethodDef metric() {
  static_assert(Metric<Formula>::arity == sizeof...(P), "one name per parameter");
  return pyext::function<Name, &Metric<Formula>::call, P...>();
}

}  // namespace

// One row per function: its name (also the native formula's) and its parameter names.
#define METRIC(name, ...) PyMethodDef name = metric<#name, &metrics::name, __VA_ARGS__>()
METRIC(expectancy, "pnl");
METRIC(expectancy_score, "expectancy", "opportunity_bars");
METRIC(pnl, "qty", "entry_price", "current_price");
METRIC(profit_factor, "gross_profit", "gross_loss");
METRIC(long_net_profit_ratio, "long_net_profit", "short_net_profit");
METRIC(win_rate, "profitable_trades", "total_trades");
METRIC(avg_trade, "net_profit", "closed_trades");
METRIC(avg_winning_trade, "gross_profit", "winning_trades");
METRIC(avg_losing_trade, "gross_loss", "losing_trades");
METRIC(avg_win_loss_ratio, "avg_winning_trade", "avg_losing_trade");
METRIC(sharpe_ratio, "mean_returns", "std_returns", "risk_free_rate");
METRIC(sortino_ratio, "mean_returns", "negative_returns_stdev", "risk_free_rate");
METRIC(sharpe_ratio_from_returns, "returns", "risk_free_rate");
METRIC(sortino_ratio_from_returns, "returns", "risk_free_rate");
METRIC(omega_ratio_from_returns, "returns", "risk_free_rate");
METRIC(omega_ratio, "positive_returns_sum", "negative_returns_sum", "risk_free_rate");
METRIC(net_profit_pct, "net_profit", "initial_capital");
METRIC(gross_profit_pct, "gross_profit", "initial_capital");
METRIC(gross_loss_pct, "gross_loss", "initial_capital");
METRIC(long_net_profit_pct, "long_net_profit", "initial_capital");
METRIC(short_net_profit_pct, "short_net_profit", "initial_capital");
METRIC(accuracy, "tp_count", "fp_count", "fn_count", "tn_count");
METRIC(precision, "tp_count", "fp_count");
METRIC(recall, "tp_count", "fn_count");
METRIC(f1, "precision", "recall");
METRIC(annualization_factor, "timeframe", "trading_days_per_year");
METRIC(max_drawdown_from_equity, "equity");
#undef METRIC

}  // namespace mivra::metric_functions
