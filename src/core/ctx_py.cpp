#include "core/ctx_py.h"

#include <optional>

#include "core/metrics.h"
#include "core/ohlcv_bar_py.h"
#include "core/ohlcv_py.h"
#include "core/sym_py.h"
#include "pyext/decl.h"

namespace mivra {
namespace {

using pyext::Ref;

// Every member reads the object's handles only, so it shares the object's
// borrow flag; whether the cursor moves is decided by the borrow it takes on
// the cursor state. State borrows end before any Python object is created.
using Self = pyext::Borrow<CtxClass>;

Ref make_ctx(CtxHandle ctx, ArcOhlcv ohlcv) { return PyCtx::make(PyCtxValue{std::move(ctx), std::move(ohlcv)}); }

Ref ctx_new_py(PyTypeObject*, const pyext::BoundArgs& a) {
  std::optional<ArcOhlcv> ohlcv;
  if (a.given(0)) ohlcv = pyext::value_of<OhlcvClass>(a, 0);
  std::optional<Sym> sym;
  if (a.given(1)) sym = pyext::value_of<SymClass>(a, 1);
  NewCtx made = ctx_new(std::move(ohlcv), std::move(sym));
  return make_ctx(std::move(made.ctx), std::move(made.ohlcv));
}

Ref ctx_copy(PyObject* self) {
  Self s(self);
  CtxHandle fork = CtxHandle::make(s->ctx.read()->copy());
  return make_ctx(std::move(fork), s->ohlcv);
}

Ref ctx_reset(PyObject* self) {
  Self s(self);
  s->ctx.write()->reset();
  return Ref::none();
}

Ref ctx_next(PyObject* self) {
  Self s(self);
  const std::optional<uint64_t> i = s->ctx.write()->next();
  return pyext::to_py(i);
}

Ref ctx_skip(PyObject* self, const pyext::BoundArgs& a) {
  const CtxSkip skip = pyext::value_of<CtxSkipClass>(a, 0);
  Self s(self);
  s->ctx.write()->skip(skip);
  return Ref::none();
}

Ref ctx_ref(PyObject* self) {
  Self s(self);
  return make_ctx(s->ctx, s->ohlcv);
}

Py_ssize_t ctx_len(PyObject* self) {
  return pyext::guard([&] {
    Self s(self);
    return static_cast<Py_ssize_t>(s->ctx.read()->len());
  });
}

PyObject* ctx_iter(PyObject* self) {
  return pyext::guard([&] {
    PyCtx::check_thread(self);
    return Ref::borrow(self).release();
  });
}

// The per-bar step of `for i in ctx`: one state borrow, one lock of the bar
// list, and the result int as the only allocation.
PyObject* ctx_iternext(PyObject* self) {
  return pyext::guard([&] {
    Self s(self);
    const std::optional<uint64_t> i = s->ctx.write()->next();
    if (!i) pyext::raise(PyExc_StopIteration, "No more items");
    return pyext::to_py(*i).release();
  });
}

// A property read from the cursor state: `read` runs under a shared borrow
// of the state, which ends before the result becomes a Python object.
template <class Read, class Convert>
PyObject* read_state(PyObject* self, Read read, Convert convert) {
  return pyext::guard([&] {
    Self s(self);
    auto value = read(*s->ctx.read());
    return convert(std::move(value)).release();
  });
}

auto to_object = [](auto value) { return pyext::to_py(value); };

PyObject* get_bar_index(PyObject* self, void*) {
  return read_state(self, [](const Ctx& c) { return c.bar_index; }, to_object);
}

// No bar at the cursor (an empty list, or one that shrank through another
// handle) is an IndexError here, so that a caller can catch it like any
// other lookup; native users of the cursor keep the panic of Ctx::bar().
PyObject* get_bar(PyObject* self, void*) {
  return read_state(
      self,
      [](const Ctx& c) {
        std::optional<OhlcvBar> b = c.find_bar();
        if (!b) throw base::IndexError(c.no_bar_message());
        return *b;
      },
      &PyOhlcvBar::make<OhlcvBar>);
}

PyObject* get_is_initialized(PyObject* self, void*) {
  return read_state(self, [](const Ctx& c) { return c.is_initialized; }, to_object);
}

PyObject* get_sym(PyObject* self, void*) {
  return read_state(self, [](const Ctx& c) { return c.sym; }, &PySym::make<Sym>);
}

PyObject* get_annualization_factor(PyObject* self, void*) {
  return read_state(
      self, [](const Ctx& c) { return metrics::annualization_factor(c.timeframe(), c.sym.kind.periods()); },
      to_object);
}

PyObject* get_ohlcv(PyObject* self, void*) {
  return pyext::guard([&] {
    Self s(self);
    return PyOhlcv::make(s->ohlcv).release();
  });
}

using CtxMethods = pyext::Methods<"Ctx">;

PyMethodDef kCtxMethods[] = {
    CtxMethods::method<"copy", ctx_copy>(),
    CtxMethods::method<"reset", ctx_reset>(),
    CtxMethods::method<"next", ctx_next>(),
    CtxMethods::method<"skip", ctx_skip, "skip">(),
    CtxMethods::method<"ref", ctx_ref>(),
    pyext::kMethodEnd,
};

PyGetSetDef kCtxProperties[] = {
    pyext::property("bar_index", get_bar_index),
    pyext::property("bar", get_bar),
    pyext::property("is_initialized", get_is_initialized),
    pyext::property("sym", get_sym),
    pyext::property("ohlcv", get_ohlcv),
    pyext::property("annualization_factor", get_annualization_factor),
    pyext::kPropertyEnd,
};

// ---- CtxSkip ----

Ref skip_end(PyObject*) { return PyCtxSkip::make(CtxSkip::end()); }

// A static constructor of one argument of type T.
template <class T, CtxSkip (*Make)(T) noexcept>
Ref skip_with(PyObject*, const pyext::BoundArgs& a) {
  return PyCtxSkip::make(Make(a.get<T>(0)));
}

using SkipMethods = pyext::Methods<"CtxSkip">;

PyMethodDef kSkipMethods[] = {
    SkipMethods::static_method<"end", skip_end>(),
    SkipMethods::static_method<"bars", skip_with<uint64_t, &CtxSkip::bars>, "bars">(),
    SkipMethods::static_method<"bar_index", skip_with<uint64_t, &CtxSkip::bar_index>, "bar_index">(),
    SkipMethods::static_method<"open_time_eq", skip_with<DateTime, &CtxSkip::open_time_eq>, "open_time">(),
    SkipMethods::static_method<"open_time_geq", skip_with<DateTime, &CtxSkip::open_time_geq>, "open_time">(),
    pyext::kMethodEnd,
};

}  // namespace

CtxHandle ctx_handle_from_py(PyObject* obj) {
  PyCtx::expect(obj);
  return pyext::Borrow<CtxClass>(obj)->ctx;
}

void CtxClass::define(pyext::ClassSpec& desc) {
  CtxMethods::constructor<ctx_new_py, "ohlcv=None", "sym=None">(desc);
  desc.methods = kCtxMethods;
  desc.getset = kCtxProperties;
  desc.slots = {{Py_sq_length, reinterpret_cast<void*>(ctx_len)},
                {Py_tp_iter, reinterpret_cast<void*>(ctx_iter)},
                {Py_tp_iternext, reinterpret_cast<void*>(ctx_iternext)}};
}

void CtxSkipClass::define(pyext::ClassSpec& desc) { desc.methods = kSkipMethods; }

}  // namespace mivra
