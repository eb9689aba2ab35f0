#include "backtest/backtest_py.h"

#include <algorithm>
#include <array>
#include <optional>
#include <span>
#include <tuple>
#include <utility>
#include <vector>

#include "backtest/figures.h"
#include "backtest/pine.h"
#include "backtest/report_py.h"
#include "backtest/signal_py.h"
#include "backtest/trade_py.h"
#include "core/ctx_py.h"
#include "pyext/decl.h"

namespace mivra {
namespace {

using pyext::Ref;

// Reads share the object's borrow flag and the record's; steps hold both
// exclusively. Every argument is converted before either is taken, and no
// Python object is made while the record is borrowed (a finalizer run by the
// allocation could reach the same backtest).
using Self = pyext::Borrow<BacktestClass>;
using SelfMut = pyext::BorrowMut<BacktestClass>;

PyObject* backtest_new(PyTypeObject*, const pyext::BoundArgs& a) {
  PyCtxValue ctx = pyext::value_of<CtxClass>(a, 0);
  // Omitted takes the default; None is refused like any other non-number.
  const double initial_capital = a.raw(1) != nullptr ? a.get<double>(1) : 1000.0;
  const bool on_close = a.raw(2) != nullptr ? a.get<bool>(2) : false;
  const bool debug = a.raw(3) != nullptr ? a.get<bool>(3) : false;
  const std::optional<double> risk_free_rate = a.opt<double>(4);
  const std::optional<double> factor = a.opt<double>(5);
  BacktestHandle bt =
      BacktestHandle::make(Backtest::create(ctx.ctx, initial_capital, on_close, debug, risk_free_rate, factor));
  return PyBacktest::make(PyBacktestValue{std::move(bt), std::move(ctx.ctx), std::move(ctx.ohlcv)}).release();
}

// ---- steps ----

PyObject* backtest_iter(PyObject* self) {
  return pyext::guard([&] {
    PyBacktest::check_thread(self);
    return Ref::borrow(self).release();
  });
}

PyObject* backtest_iternext(PyObject* self) {
  return pyext::guard([&] {
    std::optional<uint64_t> moved;
    {
      SelfMut s(self);
      moved = s->backtest.write()->step_open();
    }
    if (!moved) pyext::raise(PyExc_StopIteration, "No more items");
    return pyext::to_py(*moved).release();
  });
}

Py_ssize_t backtest_len(PyObject* self) {
  return pyext::guard([&] {
    Self s(self);
    return static_cast<Py_ssize_t>(s->backtest.read()->ctx.read()->len());
  });
}

template <void (Backtest::*Hook)()>
PyObject* run_hook(PyObject* self) {
  {
    SelfMut s(self);
    ((*s->backtest.write()).*Hook)();
  }
  return Ref::none().release();
}

// The signal inside a Signal object, read in place: the steps that use it
// run no Python code, so neither the object nor its value can change before
// they are done. Refuses any other object with a TypeError.
const Signal* signal_in(PyObject* obj) {
  PySignal::expect(obj);
  return &PySignal::cast(obj)->value;
}

// The same, checked against the quantity scale: a size that can never be
// traded is a ValueError.
const Signal* checked_signal(PyObject* obj, double qty_scale) {
  const Signal* signal = signal_in(obj);
  check_signal_size(*signal, qty_scale);
  return signal;
}

double qty_scale_of(PyObject* self) {
  Self s(self);
  return s->backtest.read()->order_book.qty_scale;
}

PyObject* backtest_signal(PyObject* self, const pyext::BoundArgs& a) {
  // Another thread is refused before its argument is looked at, as in the
  // other steps.
  PyBacktest::check_thread(self);
  const Signal* signal = a.convert(0, signal_in);
  {
    SelfMut s(self);
    s->backtest.write()->signal(*signal);
  }
  return Ref::none().release();
}

// Runs a driver on the backtest with both borrows held, except while the
// check between two windows of bars runs: it runs the program's signal
// handlers, Python code that may use this very backtest.
template <class Drive>
void drive(PyObject* self, Drive run) {
  SelfMut s(self);
  const auto bt = s->backtest.write();
  run(*bt, [&] {
    s.released([&] { bt.released(pyext::check_signals); });
  });
}

PyObject* backtest_signal_list(PyObject* self, const pyext::BoundArgs& a) {
  const double qty_scale = qty_scale_of(self);
  // Every item is checked and converted before the cursor moves: the run
  // reads its own copies, whatever happens to the list or its signals while
  // it goes on. Checking or reading an item runs no Python code, so the
  // caller's list is read in place, an item that is the one before it is
  // taken as it was, and no signal's id changes while the list is read.
  SignalSequence signals = a.convert(0, [&](PyObject* seq) {
    pyext::require_sequence(seq);
    const Ref list = PyList_CheckExact(seq) ? Ref::borrow(seq) : Ref::steal(PySequence_List(seq));
    const Py_ssize_t n = PyList_Size(list.get());
    SignalSequence out(static_cast<uint64_t>(n));
    PyObject* previous = nullptr;
    for (Py_ssize_t i = 0; i < n; ++i) {
      PyObject* item = PyList_GetItem(list.get(), i);
      if (item != previous) {
        out.add(static_cast<uint64_t>(i), item == Py_None ? nullptr : checked_signal(item, qty_scale));
        previous = item;
      }
    }
    out.finish();
    return out;
  });
  drive(self, [&](Backtest& bt, const BetweenWindows& between) { bt.signal_list(signals, between); });
  return Ref::none().release();
}

PyObject* backtest_signal_dict(PyObject* self, const pyext::BoundArgs& a) {
  const double qty_scale = qty_scale_of(self);
  // The signals converted before the run, as for a list. Converting a key
  // may run Python code, and so may the look for Ctrl-C between blocks of
  // items (a dict of millions of items takes seconds to convert), so the
  // items are read from a snapshot: references to every key and value,
  // taken by a walk of the dict that makes no Python object (so no Python
  // code runs during it) and is much faster than a list of item tuples.
  SignalCopies copies;
  std::vector<std::pair<uint64_t, SignalItem>> by_bar = a.convert(0, [&](PyObject* dict) {
    if (!PyDict_Check(dict)) {
      pyext::raise(PyExc_TypeError, "'" + pyext::type_name(dict).name + "' object cannot be converted to 'PyDict'");
    }
    std::vector<std::pair<Ref, Ref>> items;
    items.reserve(static_cast<size_t>(PyDict_Size(dict)));
    Py_ssize_t pos = 0;
    PyObject* key = nullptr;
    PyObject* value = nullptr;
    while (PyDict_Next(dict, &pos, &key, &value)) items.emplace_back(Ref::borrow(key), Ref::borrow(value));
    std::vector<std::pair<uint64_t, SignalItem>> out;
    out.reserve(items.size());
    // Reading a key that is not an int (through its __index__) and the look
    // for Ctrl-C run Python code, which may give a signal another id: each
    // item takes the id as it is when the item is read.
    for (const auto& [k, v] : items) {
      const uint64_t bar = pyext::from_py<uint64_t>(k.get());
      out.emplace_back(bar, copies.item_of(*checked_signal(v.get(), qty_scale)));
      if (out.size() % pyext::kItemsPerSignalCheck == 0) pyext::check_signals();
    }
    return out;
  });
  // Two keys of one bar (an int and an equal bool): the later one wins, as
  // it would in the dict.
  const auto by_key = [](const auto& x, const auto& y) { return x.first < y.first; };
  if (!std::is_sorted(by_bar.begin(), by_bar.end(), by_key)) std::stable_sort(by_bar.begin(), by_bar.end(), by_key);
  std::vector<std::pair<uint64_t, SignalItem>> unique;
  for (const auto& entry : by_bar) {
    if (!unique.empty() && unique.back().first == entry.first) {
      unique.back() = entry;
    } else {
      unique.push_back(entry);
    }
  }
  drive(self, [&](Backtest& bt, const BetweenWindows& between) { bt.signal_dict(unique, between); });
  return Ref::none().release();
}

PyObject* backtest_skip(PyObject* self, const pyext::BoundArgs& a) {
  PyBacktest::check_thread(self);
  const CtxSkip skip = pyext::value_of<CtxSkipClass>(a, 0);
  drive(self, [&](Backtest& bt, const BetweenWindows& between) { bt.skip(skip, between); });
  return Ref::none().release();
}

// ---- results ----

// Reads a value from the record under shared borrows that end before the
// value becomes a Python object.
template <class T>
Ref result_to_py(const T& value) {
  return pyext::to_py(value);
}
template <class T, class A>
Ref result_to_py(const std::vector<T, A>& values) {
  return pyext::list_to_py(values);
}

template <class Read>
PyObject* read_result(PyObject* self, Read read) {
  return pyext::guard([&] {
    const auto value = [&] {
      Self s(self);
      return read(*s->backtest.read());
    }();
    return result_to_py(value).release();
  });
}

PyObject* backtest_sharpe_ratio(PyObject* self) {
  return read_result(self, [](const Backtest& bt) { return bt.sharpe_ratio(); });
}

PyObject* backtest_sortino_ratio(PyObject* self) {
  return read_result(self, [](const Backtest& bt) { return bt.sortino_ratio(); });
}

PyObject* backtest_expectancy(PyObject* self) {
  return read_result(self, [](const Backtest& bt) { return bt.expectancy(); });
}

PyObject* backtest_to_pine(PyObject* self) {
  return pyext::guard([&] {
    // The trades are copied out under the borrows; writing the script checks
    // for Ctrl-C, which runs Python code that may use this backtest.
    const PineSource source = [&] {
      Self s(self);
      return PineSource::of(*s->backtest.read());
    }();
    return pyext::to_py(to_pine(source, pyext::check_signals)).release();
  });
}

// A property read straight from the record.
template <auto Read>
PyObject* get(PyObject* self, void*) {
  return read_result(self, Read);
}

// Trades copied out under the borrow, turned into snapshot objects after it.
template <class Select>
PyObject* trade_list(PyObject* self, Select select) {
  return pyext::guard([&] {
    std::vector<Trade> trades = [&] {
      Self s(self);
      auto bt = s->backtest.read();
      std::vector<Trade> out;
      select(*bt, out);
      return out;
    }();
    return pyext::list_of(trades.size(), [&](size_t i) { return PyTrade::make(std::move(trades[i])); }).release();
  });
}

void append(std::vector<Trade>& out, const List<Trade>& trades) {
  out.insert(out.end(), trades.begin(), trades.end());
}

PyObject* get_open_trades(PyObject* self, void*) {
  return trade_list(self, [](const Backtest& bt, std::vector<Trade>& out) { append(out, bt.open_trades); });
}

PyObject* get_closed_trades(PyObject* self, void*) {
  return trade_list(self, [](const Backtest& bt, std::vector<Trade>& out) { append(out, bt.closed_trades); });
}

PyObject* get_trades(PyObject* self, void*) {
  return trade_list(self, [](const Backtest& bt, std::vector<Trade>& out) {
    out.reserve(bt.open_trades.size() + bt.closed_trades.size());
    append(out, bt.open_trades);
    append(out, bt.closed_trades);
  });
}

PyObject* get_open_trades_ids(PyObject* self, void*) {
  return read_result(self, [](const Backtest& bt) {
    std::vector<std::string> ids;
    for (const Trade& t : bt.open_trades) {
      if (t.entry && t.entry->id) ids.emplace_back(*t.entry->id);
    }
    return ids;
  });
}

PyObject* get_ctx(PyObject* self, void*) {
  return pyext::guard([&] {
    PyCtxValue value = [&] {
      Self s(self);
      return PyCtxValue{s->ctx, s->ohlcv};
    }();
    return PyCtx::make(std::move(value)).release();
  });
}

constexpr auto kInitialCapital = [](const Backtest& bt) { return bt.initial_capital; };
constexpr auto kOnClose = [](const Backtest& bt) { return bt.process_orders_on_close; };
constexpr auto kEquity = [](const Backtest& bt) { return bt.equity(); };
constexpr auto kEquityList = [](const Backtest& bt) { return bt.equity_list; };
constexpr auto kNetEquity = [](const Backtest& bt) { return bt.net_equity(); };
constexpr auto kNetEquityList = [](const Backtest& bt) { return bt.net_equity_list; };
constexpr auto kPnlList = [](const Backtest& bt) { return bt.closed_pnl(); };
constexpr auto kReturnsList = [](const Backtest& bt) { return bt.returns(); };
constexpr auto kPositionSize = [](const Backtest& bt) { return bt.position_size; };

// A property of the figures record, filled for the read.
template <size_t I>
PyObject* get_figure(PyObject* self, void*) {
  return read_result(self, [](const Backtest& bt) { return std::get<I>(kFigureFields).of(Figures::of(bt)); });
}

template <size_t... I>
auto properties(std::index_sequence<I...>) {
  PyGetSetDef net_equity = pyext::property("net_equity", get<kNetEquity>);
  net_equity.doc = "`initial_capital + net_profit`";
  return std::array{
      pyext::property("initial_capital", get<kInitialCapital>),
      pyext::property("process_orders_on_close", get<kOnClose>),
      pyext::property("ctx", get_ctx),
      pyext::property("equity", get<kEquity>),
      pyext::property("equity_list", get<kEquityList>),
      net_equity,
      pyext::property("net_equity_list", get<kNetEquityList>),
      pyext::property("pnl_list", get<kPnlList>),
      pyext::property(std::get<I>(kFigureFields).name, get_figure<I>)...,
      pyext::property("returns_list", get<kReturnsList>),
      pyext::property("position_size", get<kPositionSize>),
      pyext::property("open_trades", get_open_trades),
      pyext::property("closed_trades", get_closed_trades),
      pyext::property("trades", get_trades),
      pyext::property("open_trades_ids", get_open_trades_ids),
      pyext::kPropertyEnd,
  };
}

auto kBacktestProperties = properties(std::make_index_sequence<std::tuple_size_v<decltype(kFigureFields)>>{});

using M = pyext::Methods<"Backtest">;

PyMethodDef kBacktestMethods[] = {
    M::method<"sharpe_ratio", backtest_sharpe_ratio>(),
    M::method<"sortino_ratio", backtest_sortino_ratio>(),
    M::method<"expectancy", backtest_expectancy>(),
    M::method<"on_bar_open", run_hook<&Backtest::on_bar_open>>(),
    M::method<"on_bar_close", run_hook<&Backtest::on_bar_close>>(),
    M::method<"signal", backtest_signal, "signal">(),
    M::method<"signal_list", backtest_signal_list, "signals">(),
    M::method<"signal_dict", backtest_signal_dict, "signals">(),
    M::method<"skip", backtest_skip, "skip">(),
    M::method<"to_pine", backtest_to_pine>(),
    M::method<"display", backtest_display>(),
    pyext::kMethodEnd,
};

}  // namespace

void BacktestClass::define(pyext::ClassSpec& desc) {
  M::constructor<backtest_new, "ctx", "initial_capital=1000.0", "process_orders_on_close=False", "debug=False",
                 "risk_free_rate=None", "annualization_factor=None">(desc);
  desc.methods = kBacktestMethods;
  desc.getset = kBacktestProperties.data();
  desc.slots = {{Py_sq_length, reinterpret_cast<void*>(backtest_len)},
                {Py_tp_iter, reinterpret_cast<void*>(backtest_iter)},
                {Py_tp_iternext, reinterpret_cast<void*>(backtest_iternext)}};
}

}  // namespace mivra
