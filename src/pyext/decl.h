// One declaration per callable: its name and parameters give the argument
// binding, the text signature and the method-table entry together, so that
// no signature text is typed beside the binding it describes.
//
//   PyObject* sort(PyObject* self, const pyext::BoundArgs& a) { ... a.get<bool>(0) ... }
//   PyObject* copy(PyObject* self) { ... }
//
//   using M = pyext::Methods<"Ohlcv">;
//   PyMethodDef kMethods[] = {
//       M::method<"sort", sort, "ascending">(),          // sort($self, ascending)
//       M::method<"copy", copy>(),                        // no parameters: METH_NOARGS
//       M::static_method<"from_pandas", from_pandas, "df", "timeframe=None">(),
//       pyext::kMethodEnd,
//   };
//   desc.constructor / desc.doc: M::constructor<ctx_new, "ohlcv=None", "sym=None">() gives both.
//
// A parameter written "name=default" may be left out (the default text only
// shows in the signature; the body sees the argument as not given); the ones
// before the first default are required. Bodies return a new reference
// (PyObject* or Ref) and may throw: they run inside `guard`. Errors name the
// callable "Class.name" as the interpreter would.
#pragma once

#include <Python.h>

#include <array>
#include <cstddef>
#include <type_traits>

#include "pyext/args.h"
#include "pyext/class.h"

namespace pyext {

// A string literal as a template argument.
template <size_t N>
struct FixedString {
  char chars[N]{};
  constexpr FixedString(const char (&s)[N]) noexcept {
    for (size_t i = 0; i < N; ++i) chars[i] = s[i];
  }
  // From a name kept in a native table: N is its length plus one.
  explicit constexpr FixedString(const char* s) noexcept {
    for (size_t i = 0; i + 1 < N; ++i) chars[i] = s[i];
  }
  static constexpr size_t size() noexcept { return N - 1; }
  constexpr const char* c_str() const noexcept { return chars; }
};

namespace decl {

constexpr size_t length(const char* s) {
  size_t n = 0;
  while (s[n] != '\0') ++n;
  return n;
}

// Length of a parameter's name (up to its '=', if any).
template <FixedString P>
constexpr size_t name_length() {
  size_t n = 0;
  while (n < P.size() && P.chars[n] != '=') ++n;
  return n;
}

template <FixedString P>
struct ParamName {
  static constexpr auto value = [] {
    std::array<char, name_length<P>() + 1> out{};
    for (size_t i = 0; i < name_length<P>(); ++i) out[i] = P.chars[i];
    return out;
  }();
};

template <FixedString... P>
constexpr int required_count() {
  const bool has_default[] = {false, (name_length<P>() < P.size())...};
  int n = 0;
  while (n < static_cast<int>(sizeof...(P)) && !has_default[n + 1]) ++n;
  return n;
}

// Concatenates pieces into one NUL-terminated array.
template <size_t Total>
struct Text {
  std::array<char, Total + 1> chars{};
  size_t len = 0;
  constexpr void add(const char* s, size_t n) {
    for (size_t i = 0; i < n; ++i) chars[len++] = s[i];
  }
  constexpr void add(const char* s) {
    while (*s != '\0') chars[len++] = *s++;
  }
};

// "name($self, a, b=None)\n--\n\n": the form the interpreter reads as a text signature.
template <FixedString Name, bool Self, FixedString... P>
constexpr auto text_signature() {
  constexpr size_t total = Name.size() + 1 + (Self ? 5 : 0) + (0 + ... + (P.size() + 2)) + 1 + 5;
  Text<total> t;
  t.add(Name.chars, Name.size());
  t.add("(");
  [[maybe_unused]] bool first = true;
  if (Self) {
    t.add("$self");
    first = false;
  }
  (
      [&] {
        if (!first) t.add(", ");
        first = false;
        t.add(P.chars, P.size());
      }(),
      ...);
  t.add(")\n--\n\n");
  return t.chars;
}

template <FixedString Owner, FixedString Name>
constexpr auto qualified() {
  Text<Owner.size() + 1 + Name.size()> t;
  if (Owner.size() > 0) {
    t.add(Owner.chars, Owner.size());
    t.add(".");
  }
  t.add(Name.chars, Name.size());
  return t.chars;
}

inline PyObject* result(PyObject* r) noexcept { return r; }
inline PyObject* result(Ref r) noexcept { return r.release(); }

// The compiled pieces of one declaration.
template <FixedString Owner, FixedString Name, FixedString... P>
struct Declared {
  static constexpr auto display = qualified<Owner, Name>();
  static constexpr const char* names[sizeof...(P) == 0 ? 1 : sizeof...(P)] = {ParamName<P>::value.data()...};
  static constexpr Signature signature{display.data(), names, static_cast<int>(sizeof...(P)), required_count<P...>()};
  static_assert(sizeof...(P) <= kMaxParams);
};

template <FixedString Owner, FixedString Name, auto Body, bool Self, FixedString... P>
struct Callable : Declared<Owner, Name, P...> {
  static constexpr auto doc = text_signature<Name, Self, P...>();

  static PyObject* fast(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guard([&] {
      const BoundArgs a(Callable::signature, args, nargs, kwnames);
      return result(Body(self, a));
    });
  }
  static PyObject* no_args(PyObject* self, PyObject*) {
    return guard([&] { return result(Body(self)); });
  }

  static constexpr PyMethodDef def(int extra_flags) {
    if constexpr (sizeof...(P) == 0) {
      return {Name.chars, &no_args, METH_NOARGS | extra_flags, doc.data()};
    } else {
      return {Name.chars, reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&fast)),
              METH_FASTCALL | METH_KEYWORDS | extra_flags, doc.data()};
    }
  }
};

template <FixedString Owner, auto Body, FixedString... P>
struct Constructor : Declared<Owner, "__new__", P...> {
  static constexpr auto doc = text_signature<Owner, false, P...>();
  static PyObject* call(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    return guard([&] {
      const BoundArgs a(Constructor::signature, args, kwargs);
      return result(Body(type, a));
    });
  }
};

}  // namespace decl

// A name kept in a native table, as a declaration's name. A pointer into a
// string literal can be no template argument, so the characters are copied:
//   template <size_t I> constexpr auto kKindName = PYEXT_NAME(kTfKinds[I].name);
//   M::static_method<kKindName<I>, make_kind<static_cast<TfKind>(I)>, "value">()
#define PYEXT_NAME(text) (::pyext::FixedString<::pyext::decl::length(text) + 1>(text))

// The declarations of one class's methods; `Owner` is the class name as the
// messages show it.
template <FixedString Owner>
struct Methods {
  // An instance method: body(self, args) or, without parameters, body(self).
  template <FixedString Name, auto Body, FixedString... P>
  static constexpr PyMethodDef method() {
    return decl::Callable<Owner, Name, Body, true, P...>::def(0);
  }
  // A static method: the body's first argument is nullptr.
  template <FixedString Name, auto Body, FixedString... P>
  static constexpr PyMethodDef static_method() {
    return decl::Callable<Owner, Name, Body, false, P...>::def(METH_STATIC);
  }
  // `__new__` from body(type, args), and the class doc carrying its text signature.
  template <auto Body, FixedString... P>
  static void constructor(ClassSpec& desc) {
    using C = decl::Constructor<Owner, Body, P...>;
    desc.constructor = &C::call;
    desc.doc = C::doc.data();
  }
};

// A module-level function: body(module, args) or, without parameters, body(module).
template <FixedString Name, auto Body, FixedString... P>
constexpr PyMethodDef function() {
  return decl::Callable<"", Name, Body, false, P...>::def(0);
}

}  // namespace pyext
