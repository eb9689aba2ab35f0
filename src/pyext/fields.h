// A record's Python face from its field list (base/field.h): the properties,
// `to_dict` and `from_dict` all follow the one list, in its order.
//
//   using Fields = pyext::FieldTable<OhlcvBarClass, kBarFields>;          // read-write
//   using Fields = pyext::FieldTable<TradeClass, kTradeFields, pyext::ReadOnly>;
//   PyGetSetDef kProperties[] = ... Fields::properties(pyext::property("extra", get_extra));
//   Fields::to_dict(value)                  // a new dict, keys in field order
//   Fields::read([&](const char* name) { return Ref for that field; })   // a new value
//
// How a field's value crosses the boundary is FieldConv<T>: `get` (native ->
// Python) and `set` (Python -> native, TypeError with the interpreter's or our
// message; a setter prefixes the field name). A type whose dict form differs
// from its property (an enum shown as an object but stored as text) adds
// `to_dict` / `from_dict`. A tag with `static void written() noexcept` is told
// of every write through a property.
#pragma once

#include <Python.h>

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

#include "base/field.h"
#include "pyext/class.h"
#include "pyext/convert.h"
#include "pyext/decl.h"

namespace pyext {

template <class T>
struct FieldConv {
  static Ref get(const T& v) { return to_py(v); }
  static T set(PyObject* obj) { return from_py<T>(obj); }
};

// None clears an optional field; anything else converts as the value type.
template <class T>
struct FieldConv<std::optional<T>> {
  static Ref get(const std::optional<T>& v) { return to_py(v); }
  static std::optional<T> set(PyObject* obj) {
    if (obj == Py_None) return std::nullopt;
    return FieldConv<T>::set(obj);
  }
};

template <>
struct FieldConv<OptDateTime> {
  static Ref get(const OptDateTime& v) { return to_py(v); }
  static OptDateTime set(PyObject* obj) {
    if (obj == Py_None) return std::nullopt;
    return datetime_from_py(obj);
  }
};

struct ReadWrite {};
struct ReadOnly {};

template <class Tag, const auto& Fields, class Access = ReadWrite>
class FieldTable {
 public:
  using Value = typename Class<Tag>::Value;
  static constexpr size_t size = std::tuple_size_v<std::remove_cvref_t<decltype(Fields)>>;

  // One property per field, then `extra`, then the end marker.
  template <class... Extra>
  static constexpr std::array<PyGetSetDef, size + sizeof...(Extra) + 1> properties(Extra... extra) {
    return properties_of(std::make_index_sequence<size>{}, extra...);
  }

  static Ref to_dict(const Value& v) {
    Ref dict = Ref::steal(PyDict_New());
    base::for_each_field(Fields, [&](const auto& f) {
      Ref value = dict_form(f.of(v));
      check(PyDict_SetItemString(dict.get(), f.name, value.get()));
    });
    return dict;
  }

  // A new value from `read(name)`, which returns the field's Python value (or
  // throws); fields are read and converted in order, the first failure wins.
  template <class Read>
  static Value read(Read&& read_field) {
    Value v{};
    base::for_each_field(Fields, [&](const auto& f) {
      Ref item = read_field(f.name);
      f.of(v) = from_dict_form<std::remove_cvref_t<decltype(f.of(v))>>(item.get());
    });
    return v;
  }

  // `__new__` taking every field as a keyword that may be left out or None
  // (the field keeps its default), and the class doc "Name(a=None, ...)".
  static void keyword_constructor(ClassSpec& desc) {
    desc.constructor = &construct;
    desc.doc = kNewDoc.data();
  }

  // A new value from the keys of a mapping.
  static Value from_mapping(PyObject* mapping) {
    return read([&](const char* name) {
      Ref key = to_py(name);
      return Ref::steal(PyObject_GetItem(mapping, key.get()));
    });
  }

 private:
  static constexpr auto kNames = [] {
    std::array<const char*, size> out{};
    size_t i = 0;
    base::for_each_field(Fields, [&](const auto& f) { out[i++] = f.name; });
    return out;
  }();
  static constexpr auto kNewName = [] {
    constexpr const char* suffix = ".__new__";
    decl::Text<decl::length(Tag::name) + decl::length(suffix)> t;
    t.add(Tag::name);
    t.add(suffix);
    return t.chars;
  }();
  static constexpr Signature kNewSig{kNewName.data(), kNames.data(), static_cast<int>(size), 0};
  static constexpr auto kNewDoc = [] {
    constexpr size_t total = [] {
      size_t n = decl::length(Tag::name) + 1 + 6;
      for (const char* name : kNames) n += decl::length(name) + 7;
      return n;
    }();
    decl::Text<total> t;
    t.add(Tag::name);
    t.add("(");
    for (size_t i = 0; i < size; ++i) {
      if (i > 0) t.add(", ");
      t.add(kNames[i]);
      t.add("=None");
    }
    t.add(")\n--\n\n");
    return t.chars;
  }();

  static PyObject* construct(PyTypeObject*, PyObject* args, PyObject* kwargs) {
    return guard([&] {
      const BoundArgs a(kNewSig, args, kwargs);
      Value v{};
      int i = 0;
      base::for_each_field(Fields, [&](const auto& f) {
        const int k = i++;
        using T = std::remove_cvref_t<decltype(f.of(v))>;
        if (a.given(k)) f.of(v) = a.convert(k, &FieldConv<T>::set);
      });
      return Class<Tag>::make(std::move(v)).release();
    });
  }

  template <size_t I>
  using FieldType = typename std::remove_cvref_t<decltype(std::get<I>(Fields))>::value_type;

  template <class T>
  static Ref dict_form(const T& v) {
    if constexpr (requires { FieldConv<T>::to_dict(v); }) {
      return FieldConv<T>::to_dict(v);
    } else {
      return FieldConv<T>::get(v);
    }
  }
  template <class T>
  static T from_dict_form(PyObject* obj) {
    if constexpr (requires { FieldConv<T>::from_dict(obj); }) {
      return FieldConv<T>::from_dict(obj);
    } else {
      return FieldConv<T>::set(obj);
    }
  }

  template <size_t I>
  static PyObject* get(PyObject* self, void*) {
    return guard([&] {
      constexpr auto f = std::get<I>(Fields);
      FieldType<I> v = f.of(*Borrow<Tag>(self));
      return FieldConv<FieldType<I>>::get(v).release();
    });
  }

  template <size_t I>
  static int set(PyObject* self, PyObject* value, void* closure) {
    return set_property(value, closure, &FieldConv<FieldType<I>>::set, [&](FieldType<I> v) {
      constexpr auto f = std::get<I>(Fields);
      f.of(*BorrowMut<Tag>(self)) = std::move(v);
      if constexpr (requires { Tag::written(); }) Tag::written();
    });
  }

  template <size_t... I, class... Extra>
  static constexpr std::array<PyGetSetDef, size + sizeof...(Extra) + 1> properties_of(std::index_sequence<I...>,
                                                                                       Extra... extra) {
    if constexpr (std::is_same_v<Access, ReadOnly>) {
      return {property(std::get<I>(Fields).name, &get<I>)..., extra..., kPropertyEnd};
    } else {
      return {property(std::get<I>(Fields).name, &get<I>, &set<I>)..., extra..., kPropertyEnd};
    }
  }
};

}  // namespace pyext
