#include "core/ohlcv_py.h"

#include <algorithm>
#include <array>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "core/ohlcv_bar_py.h"
#include "core/timeframe_py.h"
#include "pyext/decl.h"

namespace mivra {
namespace {

using pyext::Ref;
using Shared = pyext::Borrow<OhlcvClass>;
using Exclusive = pyext::BorrowMut<OhlcvClass>;

// Copies the bars of a sequence of OhlcvBar objects. Lists and tuples are
// read by position without touching reference counts; other sequences are
// iterated. Any element of another class refuses the whole call.
std::vector<OhlcvBar> bars_from_py(const pyext::BoundArgs& a, int i) {
  return a.convert(i, [](PyObject* seq) {
    std::vector<OhlcvBar> out;
    auto take = [&](PyObject* item) { out.push_back(PyOhlcvBar::copy_of(item)); };
    if (PyList_CheckExact(seq) || PyTuple_CheckExact(seq)) {
      const bool list = PyList_CheckExact(seq);
      // Nothing below runs Python code, so the list cannot change under us.
      const Py_ssize_t n = list ? PyList_Size(seq) : PyTuple_Size(seq);
      reserve_bars(out, static_cast<size_t>(n));
      for (Py_ssize_t k = 0; k < n; ++k) take(list ? PyList_GetItem(seq, k) : PyTuple_GetItem(seq, k));
      return out;
    }
    pyext::for_each_item(seq, [&](size_t n) { reserve_bars(out, n); }, take);
    return out;
  });
}

Ref bar_to_py(const OhlcvBar& bar) { return PyOhlcvBar::make(bar); }

Ref optional_bar_to_py(const std::optional<OhlcvBar>& bar) { return bar ? bar_to_py(*bar) : Ref::none(); }

Ref new_list(std::vector<OhlcvBar> bars, const Timeframe& timeframe) {
  return PyOhlcv::make(ArcOhlcv::make(Ohlcv{std::move(bars), timeframe}));
}

// ---- construction ----

PyObject* ohlcv_new(PyTypeObject*, const pyext::BoundArgs&) { return PyOhlcv::make(arc_ohlcv_new({})).release(); }

PyObject* from_bars(PyObject*, const pyext::BoundArgs& a) {
  return PyOhlcv::make(arc_ohlcv_new(bars_from_py(a, 0))).release();
}

// ---- copies of parts of the list ----

// Takes a copy of the bars start, start + step, ... below stop, with the
// timeframe, under one read lock.
Ref copy_range(const ArcOhlcv& arc, uint64_t start, uint64_t stop, uint64_t step) {
  std::vector<OhlcvBar> bars;
  Timeframe timeframe;
  {
    auto g = arc.read();
    stop = std::min<uint64_t>(stop, g->bars.size());
    if (start < stop) {
      bars.reserve((stop - start - 1) / step + 1);
      for (uint64_t k = start; k < stop; k += step) bars.push_back(g->bars[k]);
    }
    timeframe = g->timeframe;
  }
  return new_list(std::move(bars), timeframe);
}

PyObject* slice(PyObject* self, const pyext::BoundArgs& a) {
  PyObject* s = a.convert(0, [](PyObject* o) {
    if (!PySlice_Check(o)) {
      pyext::raise(PyExc_TypeError, "'" + pyext::type_qualname(o) + "' object cannot be converted to 'PySlice'");
    }
    return o;
  });
  Shared me(self);
  // The parts may run __index__; resolve them before taking the lock.
  Py_ssize_t start = 0, stop = 0, step = 0;
  if (PySlice_Unpack(s, &start, &stop, &step) < 0) pyext::rethrow_current();
  if (step < 0) pyext::panic("Negative step is not supported");
  const uint64_t n = me->read()->bars.size();
  PySlice_AdjustIndices(static_cast<Py_ssize_t>(n), &start, &stop, step);
  if (stop < start) {
    pyext::raise(PyExc_ValueError,
                 "slice stop " + std::to_string(stop) + " lies before its start " + std::to_string(start));
  }
  return copy_range(*me, static_cast<uint64_t>(start), static_cast<uint64_t>(stop), static_cast<uint64_t>(step))
      .release();
}

PyObject* head(PyObject* self, const pyext::BoundArgs& a) {
  const uint64_t count = a.get<uint64_t>(0);
  Shared me(self);
  return copy_range(*me, 0, count, 1).release();
}

PyObject* tail(PyObject* self, const pyext::BoundArgs& a) {
  const uint64_t count = a.get<uint64_t>(0);
  Shared me(self);
  std::vector<OhlcvBar> bars;
  Timeframe timeframe;
  {
    auto g = me->read();
    const size_t n = g->bars.size();
    const size_t take = static_cast<size_t>(std::min<uint64_t>(count, n));
    bars.assign(g->bars.end() - static_cast<ptrdiff_t>(take), g->bars.end());
    timeframe = g->timeframe;
  }
  return new_list(std::move(bars), timeframe).release();
}

// A separate list with copies of the bars and the timeframe.
PyObject* copy(PyObject* self) {
  Shared me(self);
  Ohlcv snapshot = *me->read();
  return PyOhlcv::make(ArcOhlcv::make(std::move(snapshot))).release();
}

// Another handle on this very list.
PyObject* ref(PyObject* self) {
  ArcOhlcv arc = *Shared(self);
  return PyOhlcv::make(std::move(arc)).release();
}

// ---- editing ----

PyObject* extend(PyObject* self, const pyext::BoundArgs& a) {
  Exclusive me(self);
  // Refuses o.extend(o) with the borrow error before anything changes.
  const ArcOhlcv other = pyext::value_of<OhlcvClass>(a, 0);
  if (other.same(*me)) {
    // Another handle on the same list: its read lock cannot be had while we
    // write, so append a copy of the bars as they were (the list doubles).
    auto g = me->write();
    std::vector<OhlcvBar>& bars = g->bars;
    const size_t n = bars.size();
    bars.resize(2 * n);
    std::copy_n(bars.begin(), n, bars.begin() + static_cast<ptrdiff_t>(n));
  } else {
    auto g = me->write();
    auto src = other.read();
    g->bars.insert(g->bars.end(), src->bars.begin(), src->bars.end());
  }
  return Ref::none().release();
}

PyObject* reverse(PyObject* self) {
  Exclusive me(self);
  auto g = me->write();
  std::reverse(g->bars.begin(), g->bars.end());
  return Ref::none().release();
}

PyObject* clear(PyObject* self) {
  Exclusive me(self);
  me->write()->bars.clear();
  return Ref::none().release();
}

PyObject* pop(PyObject* self) {
  std::optional<OhlcvBar> bar;
  {
    Exclusive me(self);
    auto g = me->write();
    if (!g->bars.empty()) {
      bar = g->bars.back();
      g->bars.pop_back();
    }
  }
  return optional_bar_to_py(bar).release();
}

PyObject* shift(PyObject* self) {
  std::optional<OhlcvBar> bar;
  {
    Exclusive me(self);
    auto g = me->write();
    if (!g->bars.empty()) {
      bar = g->bars.front();
      g->bars.erase(g->bars.begin());
    }
  }
  return optional_bar_to_py(bar).release();
}

PyObject* push(PyObject* self, const pyext::BoundArgs& a) {
  Exclusive me(self);
  const OhlcvBar bar = pyext::value_of<OhlcvBarClass>(a, 0);
  me->write()->bars.push_back(bar);
  return Ref::none().release();
}

PyObject* push_many(PyObject* self, const pyext::BoundArgs& a) {
  Exclusive me(self);
  const std::vector<OhlcvBar> bars = bars_from_py(a, 0);
  auto g = me->write();
  g->bars.insert(g->bars.end(), bars.begin(), bars.end());
  return Ref::none().release();
}

PyObject* sanity_check(PyObject* self) {
  std::optional<std::string> finding;
  {
    Shared me(self);
    auto g = me->read();
    finding = sanity_check_bars(g->bars);
  }
  return pyext::tuple_of({pyext::to_py(!finding), pyext::to_py(finding)}).release();
}

// ---- container operations ----

PyObject* subscript(PyObject* self, PyObject* key) {
  return pyext::guard([&] {
    const int32_t index = pyext::named("index", [&] { return pyext::i32_from_py(key); });
    std::optional<OhlcvBar> bar;
    {
      Shared me(self);
      auto g = me->read();
      if (auto k = resolve_index(index, g->bars.size())) bar = g->bars[*k];
    }
    return optional_bar_to_py(bar).release();
  });
}

Py_ssize_t length(PyObject* self) {
  return pyext::guard([&]() -> Py_ssize_t {
    Shared me(self);
    return static_cast<Py_ssize_t>(me->read()->bars.size());
  });
}

// ---- properties ----

PyObject* get_timeframe(PyObject* self, void*) {
  return pyext::guard([&] {
    Timeframe tf;
    {
      Shared me(self);
      tf = me->read()->timeframe;
    }
    return PyTimeframe::make(tf).release();
  });
}

int set_timeframe(PyObject* self, PyObject* value, void* closure) {
  return pyext::set_property(
      value, closure, &PyTimeframe::copy_of,
      [&](const Timeframe& tf) {
        Exclusive me(self);
        arc_ohlcv_set_timeframe(*me, tf);
      });
}

// A new list with one Python value per stored bar. The values are copied a
// chunk at a time under the read lock into a small buffer and converted after
// the lock is released: no large temporary copy, no Python object made under
// the lock. `make` must not be able to run Python code (floats are not
// tracked by the collector), so no writer can get in between two chunks and
// the result is one consistent snapshot; the size check below only guards
// that promise. Nor is there a look for signals: ten million floats take a
// few tenths of a second. Making the list itself could set off a collection,
// whose finalizers are Python code, free to change the bar list after it was
// counted: the collector is held off for it.
template <class T, size_t Chunk, class Read, class Make>
Ref list_from_bars(PyObject* self, Read read, Make make) {
  Shared me(self);
  const size_t n = me->read()->bars.size();
  Ref list = [&] {
    const pyext::CollectorPause pause;
    return Ref::steal(PyList_New(static_cast<Py_ssize_t>(n)));
  }();
  T buf[Chunk];
  for (size_t base = 0; base < n; base += Chunk) {
    const size_t m = std::min(Chunk, n - base);
    {
      auto g = me->read();
      if (g->bars.size() != n) pyext::panic("bar list changed while it was read");
      const OhlcvBar* bars = g->bars.data() + base;
      for (size_t k = 0; k < m; ++k) buf[k] = read(bars[k]);
    }
    for (size_t k = 0; k < m; ++k) {
      PyList_SetItem(list.get(), static_cast<Py_ssize_t>(base + k), make(buf[k]).release());
    }
  }
  return list;
}

template <double OhlcvBar::*F>
PyObject* column(PyObject* self) {
  return pyext::guard([&] {
    return list_from_bars<double, 2048>(
               self, [](const OhlcvBar& b) { return b.*F; },
               [](double v) { return Ref::steal(PyFloat_FromDouble(v)); })
        .release();
  });
}

// Making a datetime calls into Python, so the times are copied in one go
// under the lock and converted afterwards.
template <OptTime OhlcvBar::*F>
PyObject* column(PyObject* self) {
  return pyext::guard([&] {
    std::vector<OptTime> values;
    {
      Shared me(self);
      values = column_of(me->read()->bars, F);
    }
    return pyext::list_to_py(values).release();
  });
}

// Thrown when the bar list changed between two turns of its lock.
struct ListChanged {};

// The list of bar objects, read a chunk at a time under the read lock into a
// small buffer (no large copy, no Python object made under the lock). Ten
// million bar objects take over a second to make, so list_of runs the signal
// handlers between blocks of them; a handler may change the list, which the
// next chunk tells by the list's count of writes.
Ref bar_objects(const ArcOhlcv& arc) {
  constexpr size_t kChunk = 256;
  // A block between two looks for a signal ends on a chunk's end: the first
  // chunk read after a handler ran sees what it did.
  static_assert(pyext::kItemsPerSignalCheck % kChunk == 0);
  size_t n = 0;
  uint64_t writes = 0;
  {
    auto g = arc.read();
    n = g->bars.size();
    writes = arc.writes();
  }
  // On the heap: a handler may read .bars again, nesting this call, and the
  // recursion limit must end such a nesting before the C stack does.
  std::vector<OhlcvBar> buf(std::min(kChunk, n));
  return pyext::list_of(n, [&](size_t i) {
    const size_t k = i % kChunk;
    if (k == 0) {
      auto g = arc.read();
      if (arc.writes() != writes) throw ListChanged{};
      std::copy_n(g->bars.data() + i, std::min(kChunk, n - i), buf.begin());
    }
    return bar_to_py(buf[k]);
  });
}

// One snapshot of the list: when a signal handler changed it while it was
// read, the objects made so far are dropped and the list is read again as
// the handler left it, this time from a copy taken under one turn of the
// lock, which no handler can change (a handler that writes to the list at
// every look would otherwise send the read round for ever). The object's
// borrow ends before any handler can run, on a handle of its own.
PyObject* get_bars(PyObject* self, void*) {
  return pyext::guard([&] {
    const ArcOhlcv arc = *Shared(self);
    try {
      return bar_objects(arc).release();
    } catch (const ListChanged&) {
    }
    const std::vector<OhlcvBar> copy = arc.read()->bars;
    return pyext::list_of(copy.size(), [&](size_t i) { return bar_to_py(copy[i]); }).release();
  });
}

using M = pyext::Methods<"Ohlcv">;

PyMethodDef kMethods[] = {
    M::static_method<"from_bars", from_bars, "bars">(),
    M::method<"slice", slice, "slice">(),
    M::method<"head", head, "count">(),
    M::method<"tail", tail, "count">(),
    M::method<"copy", copy>(),
    M::method<"ref", ref>(),
    M::method<"extend", extend, "other">(),
    M::method<"reverse", reverse>(),
    M::method<"clear", clear>(),
    M::method<"pop", pop>(),
    M::method<"shift", shift>(),
    M::method<"push", push, "bar">(),
    M::method<"push_many", push_many, "bars">(),
    M::method<"sort", ohlcv_sort, "ascending">(),
    M::method<"resample", ohlcv_resample, "timeframe", "align_utc">(),
    M::method<"sanity_check", sanity_check>(),
    M::static_method<"from_pandas", ohlcv_from_pandas, "df", "timeframe=None">(),
    M::method<"to_pandas", ohlcv_to_pandas>(),
    pyext::kMethodEnd,
};

// One column property per bar field, in field order.
template <size_t I>
PyObject* get_column(PyObject* self, void*) {
  return column<std::get<I>(kBarFields).member>(self);
}

template <size_t... I>
constexpr auto properties(std::index_sequence<I...>) {
  return std::array{
      pyext::property("timeframe", get_timeframe, set_timeframe),
      pyext::property(std::get<I>(kBarFields).name, get_column<I>)...,
      pyext::property("bars", get_bars),
      pyext::kPropertyEnd,
  };
}

auto kProperties = properties(std::make_index_sequence<std::tuple_size_v<decltype(kBarFields)>>{});

}  // namespace

void OhlcvClass::define(pyext::ClassSpec& desc) {
  M::constructor<ohlcv_new>(desc);
  desc.methods = kMethods;
  desc.getset = kProperties.data();
  desc.slots = {{Py_mp_subscript, reinterpret_cast<void*>(subscript)},
                {Py_mp_length, reinterpret_cast<void*>(length)}};
}

}  // namespace mivra
