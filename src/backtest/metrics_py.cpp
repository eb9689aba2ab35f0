// Python faces of the metric formulas. Each function is one line below: its
// name, the native formula and its parameter names. The parameters' C++ types
// choose their converters (double: a real number; uint64_t: a count, an int
// from 0 to 2^64 - 1; a span: a sequence of real numbers other than a str;
// Timeframe: a Timeframe object), and the text signature comes from the names.
#include "backtest/metrics_py.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "backtest/metrics.h"
#include "core/timeframe_py.h"
#include "pyext/args.h"
#include "pyext/class.h"

namespace mivra::metric_functions {
namespace {

template <size_t N>
struct Name {
  char text[N];
  constexpr Name(const char (&s)[N]) { std::copy_n(s, N, text); }  // NOLINT: implicit by design
};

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

template <Name Fn, auto Formula, Name... Ps>
struct Metric {
  using Args = typename Params<decltype(Formula)>::Tuple;
  static_assert(std::tuple_size_v<Args> == sizeof...(Ps), "one name per parameter");

  template <size_t... I>
  static double run(const pyext::BoundArgs& a, std::index_sequence<I...>) {
    // Braced initialization converts strictly from left to right, so the
    // first refused argument is the one reported.
    std::tuple<Held<std::tuple_element_t<I, Args>>...> held{convert<std::tuple_element_t<I, Args>>(a, I)...};
    return std::apply(Formula, held);
  }

  static PyObject* call(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return pyext::guard([&] {
      static const pyext::Sig sig{Fn.text, static_cast<int>(sizeof...(Ps)), Ps.text...};
      const auto a = sig.bind(args, nargs, kwnames);
      return pyext::to_py(run(a, std::make_index_sequence<sizeof...(Ps)>())).release();
    });
  }

  // "name(a, b)\n--\n\n": the text signature and no documentation beyond it.
  static const char* doc() {
    static const std::string text = [] {
      std::string s = std::string(Fn.text) + "(";
      const char* names[] = {Ps.text...};
      for (size_t i = 0; i < sizeof...(Ps); ++i) s += (i ? ", " : "") + std::string(names[i]);
      return s + ")\n--\n\n";
    }();
    return text.c_str();
  }

  static PyMethodDef def() { return pyext::method(Fn.text, &call, doc()); }
};

}  // namespace


// clang-format off
PyMethodDef expectancy = Metric<"expectancy", &metrics::expectancy, "pnl">::def();
PyMethodDef expectancy_score = Metric<"expectancy_score", &metrics::expectancy_score, "expectancy", "opportunity_bars">::def();
PyMethodDef pnl = Metric<"pnl", &metrics::pnl, "qty", "entry_price", "current_price">::def();
PyMethodDef profit_factor = Metric<"profit_factor", &metrics::profit_factor, "gross_profit", "gross_loss">::def();
PyMethodDef long_net_profit_ratio = Metric<"long_net_profit_ratio", &metrics::long_net_profit_ratio, "long_net_profit", "short_net_profit">::def();
PyMethodDef win_rate = Metric<"win_rate", &metrics::win_rate, "profitable_trades", "total_trades">::def();
PyMethodDef avg_trade = Metric<"avg_trade", &metrics::avg_trade, "net_profit", "closed_trades">::def();
PyMethodDef avg_winning_trade = Metric<"avg_winning_trade", &metrics::avg_winning_trade, "gross_profit", "winning_trades">::def();
PyMethodDef avg_losing_trade = Metric<"avg_losing_trade", &metrics::avg_losing_trade, "gross_loss", "losing_trades">::def();
PyMethodDef avg_win_loss_ratio = Metric<"avg_win_loss_ratio", &metrics::avg_win_loss_ratio, "avg_winning_trade", "avg_losing_trade">::def();
PyMethodDef sharpe_ratio = Metric<"sharpe_ratio", &metrics::sharpe_ratio, "mean_returns", "std_returns", "risk_free_rate">::def();
PyMethodDef sortino_ratio = Metric<"sortino_ratio", &metrics::sortino_ratio, "mean_returns", "negative_returns_stdev", "risk_free_rate">::def();
PyMethodDef sharpe_ratio_from_returns = Metric<"sharpe_ratio_from_returns", &metrics::sharpe_ratio_from_returns, "returns", "risk_free_rate">::def();
PyMethodDef sortino_ratio_from_returns = Metric<"sortino_ratio_from_returns", &metrics::sortino_ratio_from_returns, "returns", "risk_free_rate">::def();
PyMethodDef omega_ratio_from_returns = Metric<"omega_ratio_from_returns", &metrics::omega_ratio_from_returns, "returns", "risk_free_rate">::def();
PyMethodDef omega_ratio = Metric<"omega_ratio", &metrics::omega_ratio, "positive_returns_sum", "negative_returns_sum", "risk_free_rate">::def();
PyMethodDef net_profit_pct = Metric<"net_profit_pct", &metrics::net_profit_pct, "net_profit", "initial_capital">::def();
PyMethodDef gross_profit_pct = Metric<"gross_profit_pct", &metrics::gross_profit_pct, "gross_profit", "initial_capital">::def();
PyMethodDef gross_loss_pct = Metric<"gross_loss_pct", &metrics::gross_loss_pct, "gross_loss", "initial_capital">::def();
PyMethodDef long_net_profit_pct = Metric<"long_net_profit_pct", &metrics::long_net_profit_pct, "long_net_profit", "initial_capital">::def();
PyMethodDef short_net_profit_pct = Metric<"short_net_profit_pct", &metrics::short_net_profit_pct, "short_net_profit", "initial_capital">::def();
PyMethodDef accuracy = Metric<"accuracy", &metrics::accuracy, "tp_count", "fp_count", "fn_count", "tn_count">::def();
PyMethodDef precision = Metric<"precision", &metrics::precision, "tp_count", "fp_count">::def();
PyMethodDef recall = Metric<"recall", &metrics::recall, "tp_count", "fn_count">::def();
PyMethodDef f1 = Metric<"f1", &metrics::f1, "precision", "recall">::def();
PyMethodDef annualization_factor = Metric<"annualization_factor", &metrics::annualization_factor, "timeframe", "trading_days_per_year">::def();
PyMethodDef max_drawdown_from_equity = Metric<"max_drawdown_from_equity", &metrics::max_drawdown_from_equity, "equity">::def();
// clang-format on

}  // namespace mivra::metric_functions
