// One template turns an indicator's row into its Python class.
//
// The row names the class and its keywords; the rest comes from the step
// function: its parameter types give the keyword kinds (runtime/params.h),
// its return type the result kind.
//
//   struct Ema {
//     EmaState ema;
//     Series<double> src;
//     double step(RuntimeCtx& rt, double src, std::optional<int64_t> length);
//   };
//   Indicator<Ema, "Incr_fn_ema_53239c", "_13485_src", "_13486_length">
//
// Results: double (a float), std::tuple<...> of doubles and optional
// integers (a tuple), std::optional<int64_t> (int or None),
// std::optional<bool> (True, False or None), void (the main script: next
// gives None, collect the script's result dict).
//
// A step struct names the built-in series its step reads (rt.close, ...)
// and how far back: `static constexpr BuiltinReads kBuiltins{.shallow =
// kHigh | kLow, .whole = kVolume};` (whole: read back by a window length),
// or `static constexpr bool kReadsBuiltins = false;` when it reads none.
// Only those series are kept and appended to.
//
// Calls follow one order: bind the arguments, take the object (thread check
// and exclusive borrow), convert every argument, read the bar and append it
// to the built-in series, then run the step. Whatever fails before the step
// leaves the object and the cursor unchanged.
#pragma once

#include <Python.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/ctx_py.h"
#include "indicators/runtime/ctx.h"
#include "indicators/runtime/params.h"
#include "pyext/class.h"
#include "pyext/decl.h"

namespace mivra::indicators {

template <pyext::FixedString A, pyext::FixedString B>
constexpr auto join() {
  std::array<char, A.size() + B.size() + 1> text{};
  for (size_t i = 0; i < A.size(); ++i) text[i] = A.chars[i];
  for (size_t i = 0; i < B.size(); ++i) text[A.size() + i] = B.chars[i];
  return pyext::FixedString<A.size() + B.size() + 1>(text.data());
}

// ---- compiled helpers (class.cpp) ----

std::vector<double> float_column(PyObject* seq);
std::vector<std::optional<bool>> bool_column(PyObject* seq);
// "next($self, a=..., b=None)\n--\n\n"
std::string method_doc(const char* method, std::span<const char* const> keywords,
                       std::span<const char* const> markers);
// The handle on the cursor of argument `ctx` of a constructor.
CtxHandle bind_ctx(const pyext::Signature& sig, PyObject* args, PyObject* kwargs);
// The main script's result: {"alerts": [], "locals": {}} (it raises no
// alert and keeps no local value).
pyext::Ref script_result();

// ---- keyword kinds ----

// The conversions of a call's numbers, with the exact types (the usual
// arguments) taken without the detours of the general protocol. The helpers
// on the path of `next` are forced inline: they are small, but shared by
// every class, and the link-time optimiser would otherwise keep them as
// calls of their own.
[[gnu::always_inline]] inline double float_of(PyObject* o) {
  if (PyFloat_CheckExact(o)) [[likely]] return PyFloat_AsDouble(o);
  return pyext::float_from_py(o);
}
[[gnu::always_inline]] inline int64_t i64_of(PyObject* o) {
  if (PyLong_CheckExact(o)) [[likely]] {
    const long long v = PyLong_AsLongLong(o);
    if (v == -1 && PyErr_Occurred()) pyext::rethrow_current();
    return v;
  }
  return pyext::i64_from_py(o);
}

template <class P>
struct Param;

// A float series: one float in next (NaN when omitted, None refused), a
// sequence indexed by bar in collect (NaN past its end).
template <>
struct Param<double> {
  static constexpr const char* next_mark = "...";
  static constexpr const char* collect_mark = "...";
  using Column = std::vector<double>;
  [[gnu::always_inline]] static double next(PyObject* o) { return o == nullptr ? kNaN : float_of(o); }
  static Column collect(PyObject* o) { return o == nullptr ? Column{} : float_column(o); }
  static double at(const Column& c, uint64_t i) { return i < c.size() ? c[i] : kNaN; }
};

template <>
struct Param<BoolSeries> {
  static constexpr const char* next_mark = "None";
  static constexpr const char* collect_mark = "...";
  using Column = std::vector<std::optional<bool>>;
  static BoolSeries next(PyObject* o) {
    if (o == nullptr || o == Py_None) return {};
    return {pyext::bool_from_py(o)};
  }
  static Column collect(PyObject* o) { return o == nullptr ? Column{} : bool_column(o); }
  static BoolSeries at(const Column& c, uint64_t i) { return i < c.size() ? BoolSeries{c[i]} : BoolSeries{}; }
};

// A value that is the same on every bar of a collect.
template <class P>
struct FixedParam {
  using Column = P;
  static Column collect(PyObject* o) { return static_cast<P>(Param<P>::next(o)); }
  static P at(const Column& c, uint64_t) { return c; }
};

template <>
struct Param<PlainFloat> : FixedParam<PlainFloat> {
  static constexpr const char* next_mark = "...";
  static constexpr const char* collect_mark = "...";
  static PlainFloat next(PyObject* o) { return {o == nullptr ? kNaN : float_of(o)}; }
};

// An optional number on its way from the conversion to the step, held as a
// word and a flag until the call. GCC builds a std::optional<int64_t>
// argument in memory, its flag by a one-byte store, and reads it back a word
// at a time to pass it in registers: that read waits for the store to leave
// the store buffer (a failed store forwarding), on every call. Copying the
// optional's bytes from this record lets the compiler pass both words from
// registers. The record has the optional's layout: the value, then the flag.
template <class T>
struct OptionalArg {
  T value;
  bool engaged;

  [[gnu::always_inline]] operator std::optional<T>() const noexcept {
    static_assert(std::is_trivially_copyable_v<std::optional<T>> && sizeof(OptionalArg) == sizeof(std::optional<T>));
    std::optional<T> out;
    std::memcpy(static_cast<void*>(&out), this, sizeof out);
    return out;
  }
  T value_or(T fallback) const noexcept { return engaged ? value : fallback; }
};

template <class T>
struct Param<std::optional<T>> : FixedParam<std::optional<T>> {
  static constexpr const char* next_mark = "None";
  static constexpr const char* collect_mark = "None";
  [[gnu::always_inline]] static auto next(PyObject* o) {
    if constexpr (std::is_same_v<T, int64_t> || std::is_same_v<T, double>) {
      if (o == nullptr || o == Py_None) return OptionalArg<T>{T{}, false};
      if constexpr (std::is_same_v<T, int64_t>) {
        return OptionalArg<T>{i64_of(o), true};
      } else {
        return OptionalArg<T>{float_of(o), true};
      }
    } else {
      if (o == nullptr || o == Py_None) return std::optional<T>();
      return std::optional<T>(pyext::from_py<T>(o));
    }
  }
};

template <class T, T D>
struct Param<ValueOr<T, D>> : FixedParam<ValueOr<T, D>> {
  static constexpr const char* next_mark = "None";
  static constexpr const char* collect_mark = "None";
  static ValueOr<T, D> next(PyObject* o) { return {Param<std::optional<T>>::next(o).value_or(D)}; }
};

// ---- results ----

inline pyext::Ref result_to_py(double v) { return pyext::to_py(v); }
inline pyext::Ref result_to_py(const std::optional<int64_t>& v) { return pyext::to_py(v); }
inline pyext::Ref result_to_py(const std::optional<bool>& v) { return pyext::to_py(v); }
// A tuple of floats, integers and None can take part in no reference
// cycle, so the cyclic collector is told to leave it alone, as the
// interpreter itself does with such a tuple when a collection first meets
// it. Left tracked, a million of them make the collections that their own
// allocation triggers (one every few hundred) walk them again and again.
template <class... T>
pyext::Ref result_to_py(const std::tuple<T...>& v) {
  pyext::Ref t = pyext::Ref::steal(PyTuple_New(sizeof...(T)));
  [&]<size_t... I>(std::index_sequence<I...>) {
    (PyTuple_SetItem(t.get(), I, result_to_py(std::get<I>(v)).release()), ...);
  }(std::index_sequence_for<T...>{});
  PyObject_GC_UnTrack(t.get());
  return t;
}

// The list of a collect's results. The cyclic collector is held off while
// tuples are made: each tuple's allocation counts toward the next
// collection, and those collections would walk the caller's live objects
// (its input lists among them) once every few thousand bars, for nothing the
// tuples could add. list_of lifts the pause whenever the signal handlers run.
template <class R>
pyext::Ref results_to_py(const std::vector<R>& results) {
  constexpr bool tuples = requires { std::tuple_size<R>::value; };
  return pyext::list_of(
      results.size(), [&](size_t i) { return result_to_py(results[i]); },
      tuples ? pyext::Collector::paused : pyext::Collector::as_is);
}

// ---- the object ----

template <class M>
struct StepOf;
template <class R, class S, class... A>
struct StepOf<R (S::*)(RuntimeCtx&, A...)> {
  using Result = R;
  using Params = std::tuple<A...>;
};

// The built-in series a step reads: every step struct says it, by
// `static constexpr BuiltinReads kBuiltins{...}` or, reading none,
// `static constexpr bool kReadsBuiltins = false;`.
template <class S>
constexpr BuiltinReads builtin_reads() {
  if constexpr (requires { S::kReadsBuiltins; }) {
    static_assert(!S::kReadsBuiltins && !requires { S::kBuiltins; });
    return {};
  } else {
    static_assert(requires { S::kBuiltins; }, "a step struct names the built-in series it reads");
    return S::kBuiltins;
  }
}

// The native value of an indicator object: the cursor, the step's records
// and series, and the runtime context.
template <class S>
struct IndicatorValue {
  explicit IndicatorValue(CtxHandle c) : ctx(c), rt(RuntimeCtx::reading<builtin_reads<S>()>(std::move(c))) {}
  CtxHandle ctx;
  S state;
  RuntimeCtx rt;
};

inline constexpr pyext::FixedString kLibraryName = "tovo_builder_workspace::";

template <class S, pyext::FixedString Name, pyext::FixedString... Keywords>
struct Indicator : pyext::ClassTag {
  using Value = IndicatorValue<S>;
  using Traits = StepOf<decltype(&S::step)>;
  using Result = typename Traits::Result;
  using Params = typename Traits::Params;
  static constexpr size_t kCount = sizeof...(Keywords);
  static_assert(std::tuple_size_v<Params> == kCount, "one keyword per step parameter");

  static constexpr auto kQualified = join<kLibraryName, Name>();
  static constexpr auto kNewName = join<Name, ".__new__">();
  static constexpr auto kNextName = join<Name, ".next">();
  static constexpr auto kCollectName = join<Name, ".collect">();
  static constexpr const char* kKeywords[kCount == 0 ? 1 : kCount] = {Keywords.chars...};

  static constexpr const char* name = Name.chars;
  static constexpr const char* unsendable = kQualified.chars;

  using Class = pyext::Class<Indicator>;

  static void define(pyext::ClassSpec& desc) {
    static const std::string doc = std::string(name) + "(ctx)\n--\n\n";
    static const std::string next_doc = docs<true>();
    static const std::string collect_doc = docs<false>();
    static PyMethodDef methods[3];
    if constexpr (kCount == 0) {
      methods[0] = pyext::method("next", &next_noargs, next_doc.c_str());
      methods[1] = pyext::method("collect", &collect_noargs, collect_doc.c_str());
    } else {
      methods[0] = pyext::method("next", &next, next_doc.c_str());
      methods[1] = pyext::method("collect", &collect, collect_doc.c_str());
    }
    methods[2] = pyext::kMethodEnd;
    desc.doc = doc.c_str();
    desc.constructor = &construct;
    desc.methods = methods;
  }

 private:
  template <bool Next>
  static std::string docs() {
    return [&]<size_t... I>(std::index_sequence<I...>) {
      const char* marks[kCount == 0 ? 1 : kCount] = {
          (Next ? Param<std::tuple_element_t<I, Params>>::next_mark
                : Param<std::tuple_element_t<I, Params>>::collect_mark)...};
      return method_doc(Next ? "next" : "collect", std::span(kKeywords, kCount), std::span(marks, kCount));
    }(std::make_index_sequence<kCount>{});
  }

  static constexpr pyext::Signature kNextSig{kNextName.chars, kKeywords, static_cast<int>(kCount), 0};
  static constexpr pyext::Signature kCollectSig{kCollectName.chars, kKeywords, static_cast<int>(kCount), 0};

  static PyObject* construct(PyTypeObject*, PyObject* args, PyObject* kwargs) {
    return pyext::guard([&] {
      static const char* const params[] = {"ctx"};
      static const pyext::Signature sig{kNewName.chars, params, 1, 1};
      return Class::make(bind_ctx(sig, args, kwargs)).release();
    });
  }

  // The arguments in signature order, nullptr for one left out. Every
  // keyword may be left out, so arguments by position alone are taken as
  // they come (copied into `room` when fewer than all); anything else takes
  // the general binder and its messages.
  [[gnu::always_inline]] static PyObject* const* bind(const pyext::Signature& sig, PyObject* const* args,
                                                      Py_ssize_t nargs, PyObject* kwnames, PyObject** room) {
    if (kwnames == nullptr && nargs == static_cast<Py_ssize_t>(kCount)) return args;
    if (kwnames == nullptr && nargs < static_cast<Py_ssize_t>(kCount)) {
      // A fixed number of steps: no call to a general copy.
      for (size_t i = 0; i < kCount; ++i) room[i] = static_cast<Py_ssize_t>(i) < nargs ? args[i] : nullptr;
    } else {
      std::fill_n(room, kCount, nullptr);
      sig.bind(args, nargs, kwnames, room);
    }
    return room;
  }

  // Arguments converted in signature order; a TypeError names its keyword.
  template <size_t I, bool Next>
  [[gnu::always_inline]] static auto convert(PyObject* const* raw) {
    using P = Param<std::tuple_element_t<I, Params>>;
    return pyext::named(kKeywords[I], [&] {
      if constexpr (Next) {
        return P::next(raw[I]);
      } else {
        return P::collect(raw[I]);
      }
    });
  }

  // The body is forced inline: the compiler would otherwise call it as a
  // function of its own, one more call and the captures on the stack.
  static PyObject* next(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return pyext::guard([&]() __attribute__((always_inline)) {
      PyObject* room[kCount];  // filled by bind when used
      PyObject* const* raw = bind(kNextSig, args, nargs, kwnames, room);
      pyext::BorrowMut<Indicator> obj(self);
      return run_next<0>(*obj, raw).release();
    });
  }

  static PyObject* collect(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return pyext::guard([&] {
      PyObject* room[kCount];  // filled by bind when used
      PyObject* const* raw = bind(kCollectSig, args, nargs, kwnames, room);
      return run_collect(self, raw, std::make_index_sequence<kCount>{}).release();
    });
  }

  static PyObject* next_noargs(PyObject* self, PyObject*) {
    return pyext::guard([&] {
      pyext::BorrowMut<Indicator> obj(self);
      return run_next<0>(*obj, nullptr).release();
    });
  }

  static PyObject* collect_noargs(PyObject* self, PyObject*) {
    return pyext::guard([&] { return run_collect(self, nullptr, std::index_sequence<>{}).release(); });
  }

  // Converts argument I, then the rest, left to right, and runs the step
  // with them. Each converted value is passed on as a value, not kept in a
  // tuple in memory: a tuple rebuilt field by field and read back whole stalls
  // the call on a partial store.
  template <size_t I, class... Done>
  [[gnu::always_inline]] static pyext::Ref run_next(Value& v, PyObject* const* raw, Done... done) {
    if constexpr (I < kCount) {
      const auto arg = convert<I, true>(raw);
      return run_next<I + 1>(v, raw, done..., arg);
    } else {
      v.rt.template update_builtins<builtin_reads<S>().kept()>();
      if constexpr (std::is_void_v<Result>) {
        v.state.step(v.rt, done...);
        return pyext::Ref::none();
      } else {
        return result_to_py(v.state.step(v.rt, done...));
      }
    }
  }

  // The object is borrowed for the bar loop, except while the check between
  // two windows of bars runs: that check runs the program's signal handlers,
  // Python code that may use this very object. The results become Python
  // objects after the borrow has ended, as that conversion checks too.
  // `raw` and the bar index go unused by a step that takes no argument.
  template <size_t... I>
  static pyext::Ref run_collect(PyObject* self, [[maybe_unused]] PyObject* const* raw, std::index_sequence<I...>) {
    if constexpr (std::is_void_v<Result>) {
      pyext::BorrowMut<Indicator> obj(self);
      Value& v = *obj;
      std::tuple<typename Param<std::tuple_element_t<I, Params>>::Column...> columns{convert<I, false>(raw)...};
      run_bar_loop(v.ctx, v.rt, [&] { obj.released(pyext::check_signals); }, [&]([[maybe_unused]] uint64_t i) {
        v.state.step(v.rt, Param<std::tuple_element_t<I, Params>>::at(std::get<I>(columns), i)...);
      });
      return script_result();
    } else {
      std::vector<Result> results;
      {
        pyext::BorrowMut<Indicator> obj(self);
        Value& v = *obj;
        std::tuple<typename Param<std::tuple_element_t<I, Params>>::Column...> columns{convert<I, false>(raw)...};
        // Sized for the bars that remain and written in place: the loop
        // meets the growth test only, never a call to grow.
        results.resize(bars_remaining(v.ctx));
        size_t done = 0;
        run_bar_loop(v.ctx, v.rt, [&] { obj.released(pyext::check_signals); }, [&]([[maybe_unused]] uint64_t i) {
          if (done == results.size()) [[unlikely]] results.resize(2 * done + 1);
          results[done++] =
              v.state.step(v.rt, Param<std::tuple_element_t<I, Params>>::at(std::get<I>(columns), i)...);
        });
        results.resize(done);
      }
      return results_to_py(results);
    }
  }
};

}  // namespace mivra::indicators
