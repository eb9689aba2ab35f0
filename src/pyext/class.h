// Python classes around native values.
//
// A class is described by a tag type:
//
//   struct TimeframeClass : pyext::ClassTag {
//     using Value = Timeframe;
//     static constexpr const char* name = "Timeframe";
//     static void define(pyext::ClassSpec& desc);   // methods, getset, slots
//   };
//
// `Class<Tag>::type()` builds the heap type once per process on first use
// (full name "builtins.<name>", no subclassing, no instance dict, no weak
// references). Objects hold the value, a borrow flag and, for classes bound to
// their creating thread (`unsendable` set to the qualified name used in the
// messages), the creating thread's identity.
#pragma once

#include <Python.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "pyext/args.h"
#include "pyext/convert.h"
#include "pyext/ref.h"

namespace pyext {

struct ClassTag {
  // Usable from any thread. A class bound to its creating thread declares
  // `static constexpr const char* unsendable = "<qualified name>";` for the
  // thread-binding messages.
  static constexpr std::nullptr_t unsendable = nullptr;
};

struct ClassSpec {
  const char* doc = nullptr;  // "Name(sig)\n--\n\n" when the class has a text signature
  newfunc constructor = nullptr;  // nullptr: "No constructor defined for <name>"
  PyMethodDef* methods = nullptr;  // static, terminated by a zeroed entry
  PyGetSetDef* getset = nullptr;   // static, terminated by a zeroed entry
  std::vector<PyType_Slot> slots;  // repr, str, iter, iternext, sq_length, ...
  // Runs once right after the type is built, e.g. to set class attributes
  // that are objects of the class itself.
  void (*ready)(PyTypeObject* type) = nullptr;
};

// A per-object borrow flag: any number of shared borrows, or one exclusive.
class BorrowFlag {
 public:
  void share() {
    if (state_ < 0) raise(PyExc_RuntimeError, "Already mutably borrowed");
    ++state_;
  }
  void unshare() noexcept { --state_; }
  void take() {
    if (state_ != 0) raise(PyExc_RuntimeError, "Already borrowed");
    state_ = -1;
  }
  void give_back() noexcept { state_ = 0; }

 private:
  intptr_t state_ = 0;
};

// The calling thread's identity for the thread binding: unique for the life
// of the process. (The interpreter's thread ident is the system's thread
// handle, which a new thread often inherits from one that has ended, so an
// object made on a finished thread would pass as the new thread's own.)
namespace detail {
// The calling thread's identity, 0 until it first asks. Initial-exec: one
// small variable in the static TLS block keeps the check to a plain load
// instead of a call into the dynamic loader on every use.
[[gnu::tls_model("initial-exec")]] extern constinit thread_local uint64_t t_thread;
uint64_t new_thread_id() noexcept;
}  // namespace detail
inline uint64_t current_thread() noexcept {
  const uint64_t t = detail::t_thread;
  return t != 0 ? t : detail::new_thread_id();
}

template <class T>
struct Object {
  PyObject ob_base;
  BorrowFlag flag;
  uint64_t owner;  // creating thread, as current_thread() names it
  T value;
};

// Whether objects of a class are bound to their creating thread: the tag
// declares `unsendable` as text. Told by type, since comparing the address
// with nullptr is no constant expression once the undefined-behaviour
// sanitizer is on.
template <class Tag>
inline constexpr bool kThreadBound = !std::is_null_pointer_v<std::remove_cv_t<decltype(Tag::unsendable)>>;

namespace detail {
PyTypeObject* build_type(const char* name, Py_ssize_t basicsize, ClassSpec& desc, destructor dealloc);
PyObject* no_constructor(PyTypeObject* type, PyObject* args, PyObject* kwargs);
[[noreturn]] void wrong_thread(const char* qualified_name);
void report_foreign_drop(const char* qualified_name) noexcept;
[[noreturn]] void wrong_class(PyObject* obj, const char* class_name);
}  // namespace detail

template <class Tag>
class Class {
 public:
  using Value = typename Tag::Value;
  using Obj = Object<Value>;

  static PyTypeObject* type() {
    static PyTypeObject* cell = nullptr;  // created once, kept for the process
    if (cell == nullptr) {
      ClassSpec desc;
      Tag::define(desc);
      cell = detail::build_type(Tag::name, sizeof(Obj), desc, &dealloc);
      if (desc.ready != nullptr) desc.ready(cell);
    }
    return cell;
  }

  static bool check(PyObject* obj) { return PyObject_TypeCheck(obj, type()) != 0; }

  // Refuses any other object with "'<type>' object cannot be converted to '<name>'".
  static PyObject* expect(PyObject* obj) {
    if (!check(obj)) detail::wrong_class(obj, Tag::name);
    return obj;
  }

  // A new object holding a value built from `args`.
  template <class... A>
  static Ref make(A&&... args) {
    PyTypeObject* tp = type();
    Ref self = Ref::steal(PyType_GenericAlloc(tp, 0));
    Obj* o = cast(self.get());
    new (&o->flag) BorrowFlag();
    o->owner = kThreadBound<Tag> ? current_thread() : 0;
    new (&o->value) Value(std::forward<A>(args)...);
    return self;
  }

  // A copy of the value of `obj`, which must be of this class (TypeError otherwise).
  static Value copy_of(PyObject* obj);

  static Obj* cast(PyObject* obj) noexcept { return reinterpret_cast<Obj*>(obj); }

  // Thread binding: refuses use from another thread than the creator's.
  static void check_thread(PyObject* obj) {
    if constexpr (kThreadBound<Tag>) {
      if (cast(obj)->owner != current_thread()) detail::wrong_thread(Tag::unsendable);
    }
  }

 private:
  static void dealloc(PyObject* self) {
    PyTypeObject* tp = Py_TYPE(self);
    Obj* o = cast(self);
    bool foreign = false;
    if constexpr (kThreadBound<Tag>) foreign = o->owner != current_thread();
    if (foreign) {
      // The native state belongs to another thread: leave it alone.
      detail::report_foreign_drop(Tag::unsendable);
    } else {
      o->value.~Value();
    }
    auto free_fn = reinterpret_cast<freefunc>(PyType_GetSlot(tp, Py_tp_free));
    free_fn(self);
    Py_DECREF(tp);
  }
};

// Shared use of an object's value for the length of one call.
template <class Tag>
class Borrow {
 public:
  using Value = typename Class<Tag>::Value;
  explicit Borrow(PyObject* self) : obj_(Class<Tag>::cast(self)) {
    Class<Tag>::check_thread(self);
    obj_->flag.share();
  }
  ~Borrow() { obj_->flag.unshare(); }
  Borrow(const Borrow&) = delete;
  Borrow& operator=(const Borrow&) = delete;
  const Value& operator*() const noexcept { return obj_->value; }
  const Value* operator->() const noexcept { return &obj_->value; }

 private:
  typename Class<Tag>::Obj* obj_;
};

// Exclusive use of an object's value for the length of one call.
template <class Tag>
class BorrowMut {
 public:
  using Value = typename Class<Tag>::Value;
  explicit BorrowMut(PyObject* self) : obj_(Class<Tag>::cast(self)) {
    Class<Tag>::check_thread(self);
    obj_->flag.take();
  }
  ~BorrowMut() { obj_->flag.give_back(); }
  BorrowMut(const BorrowMut&) = delete;
  BorrowMut& operator=(const BorrowMut&) = delete;
  Value& operator*() const noexcept { return obj_->value; }
  Value* operator->() const noexcept { return &obj_->value; }

  // Runs `f` (which may run Python code that uses the object) with the
  // borrow given back, then takes it again. The holder must keep no
  // reference into the value across the call that `f` could invalidate.
  template <class F>
  void released(F&& f) const {
    obj_->flag.give_back();
    std::forward<F>(f)();
    obj_->flag.take();
  }

 private:
  typename Class<Tag>::Obj* obj_;
};

// A copy of the value of an object of class Tag given as argument `i`.
template <class Tag>
typename Class<Tag>::Value value_of(const BoundArgs& a, int i);

// ---- method tables ----

using FastFn = PyObject* (*)(PyObject*, PyObject* const*, Py_ssize_t, PyObject*);
using NoArgsFn = PyObject* (*)(PyObject*, PyObject*);

inline PyMethodDef method(const char* name, FastFn fn, const char* doc, int extra_flags = 0) {
  return {name, reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(fn)),
          METH_FASTCALL | METH_KEYWORDS | extra_flags, doc};
}
inline PyMethodDef method(const char* name, NoArgsFn fn, const char* doc, int extra_flags = 0) {
  return {name, fn, METH_NOARGS | extra_flags, doc};
}
inline PyMethodDef static_method(const char* name, FastFn fn, const char* doc) {
  return method(name, fn, doc, METH_STATIC);
}
inline PyMethodDef static_method(const char* name, NoArgsFn fn, const char* doc) {
  return method(name, fn, doc, METH_STATIC);
}
constexpr PyMethodDef kMethodEnd = {nullptr, nullptr, 0, nullptr};

using Getter = PyObject* (*)(PyObject*, void*);
using Setter = int (*)(PyObject*, PyObject*, void*);

// The property name travels in the closure so that setters can name it.
constexpr PyGetSetDef property(const char* name, Getter get, Setter set = nullptr) {
  return {name, get, set, nullptr, const_cast<char*>(name)};
}
constexpr PyGetSetDef kPropertyEnd = {nullptr, nullptr, nullptr, nullptr, nullptr};

// Body of a setter: refuses deletion with "can't delete attribute", converts
// the new value under the property's name, then stores it via `store(value)`.
template <class Convert, class Store>
int set_property(PyObject* value, void* closure, Convert&& convert, Store&& store) noexcept {
  return guard([&]() -> int {
    if (value == nullptr) raise(PyExc_AttributeError, "can't delete attribute");
    auto converted = named(static_cast<const char*>(closure), [&] { return convert(value); });
    store(std::move(converted));
    return 0;
  });
}

template <class Tag>
typename Class<Tag>::Value Class<Tag>::copy_of(PyObject* obj) {
  expect(obj);
  return *Borrow<Tag>(obj);
}

template <class Tag>
typename Class<Tag>::Value value_of(const BoundArgs& a, int i) {
  return a.convert(i, &Class<Tag>::copy_of);
}

}  // namespace pyext
