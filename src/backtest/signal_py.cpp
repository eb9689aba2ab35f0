#include "backtest/signal_py.h"

#include <optional>
#include <string>
#include <tuple>

#include "base/field.h"
#include "base/text.h"
#include "pyext/decl.h"
#include "pyext/fields.h"

namespace mivra {
namespace {

using pyext::Ref;
using OptText = std::optional<std::string>;

// ---- the dict form ----

Ref kind_dict(const Signal& s) {
  Ref kind = Ref::steal(PyDict_New());
  const Ref name = pyext::to_py(std::string(signal_kind_name(s.kind)));
  // Hold and CloseAll carry an empty list: they are variants with no values,
  // not bare names.
  const Ref value = s.has_payload() ? pyext::to_py(s.value) : Ref::steal(PyList_New(0));
  pyext::check(PyDict_SetItemString(kind.get(), "kind", name.get()));
  pyext::check(PyDict_SetItemString(kind.get(), "value", value.get()));
  return kind;
}

// The two texts are plain fields: their properties (read-write) and their
// place in the dict form come from this list. The kind is read through the
// four properties below and written to the dict by kind_dict.
constexpr auto kTextFields = std::make_tuple(base::field("id", &Signal::id), base::field("comment", &Signal::comment));
using TextFields = pyext::FieldTable<SignalClass, kTextFields>;

// ---- the dict reader ----

[[noreturn]] void refuse(const std::string& message) { pyext::raise(PyExc_ValueError, message); }

std::string type_of(PyObject* obj) { return pyext::type_qualname(obj); }

bool is_mapping(PyObject* obj) {
  if (PyDict_Check(obj)) return true;
  static PyObject* mapping_abc = pyext::getattr(pyext::import("collections.abc").get(), "Mapping").release();
  return pyext::check(PyObject_IsInstance(obj, mapping_abc)) == 1;
}

// A mapping's keys in its own order, checked as texts one at a time.
class Keys {
 public:
  explicit Keys(PyObject* mapping) : mapping_(mapping) {
    if (!is_mapping(mapping)) {
      refuse("unexpected type: '" + type_of(mapping) + "' object cannot be converted to 'Mapping'");
    }
    list_ = Ref::steal(PySequence_List(Ref::steal(PyMapping_Keys(mapping)).get()));
  }
  // The next key that is one of `names` (its index there), skipping the
  // others unread; -1 at the end.
  template <size_t N>
  int next(const char* const (&names)[N]) {
    while (pos_ < PyList_Size(list_.get())) {
      key_ = Ref::borrow(PyList_GetItem(list_.get(), pos_++));
      if (!PyUnicode_Check(key_.get())) refuse("dict keys must have type str");
      const std::string name = pyext::str_from_py(key_.get());
      for (size_t i = 0; i < N; ++i) {
        if (name == names[i]) return static_cast<int>(i);
      }
    }
    return -1;
  }
  // The value of the key that next() returned last.
  Ref value() const { return Ref::steal(PyObject_GetItem(mapping_, key_.get())); }

 private:
  PyObject* mapping_;
  Ref list_;
  Ref key_;
  Py_ssize_t pos_ = 0;
};

[[noreturn]] void duplicate(const char* field) { refuse(std::string("duplicate field `") + field + "`"); }
[[noreturn]] void missing(const char* field) { refuse(std::string("missing field `") + field + "`"); }

// How the reader names a value it cannot use.
std::string describe(PyObject* v) {
  if (v == Py_None) return "None";
  if (PyBool_Check(v)) return std::string("boolean `") + (v == Py_True ? "True" : "False") + "`";
  if (PyLong_Check(v)) return "integer `" + pyext::str_of(v) + "`";
  if (PyFloat_Check(v)) return "floating point `" + pyext::str_of(v) + "`";
  if (PyUnicode_Check(v)) return "string " + base::quoted(pyext::str_from_py(v));
  if (PyList_Check(v) || PyTuple_Check(v)) return "sequence";
  if (is_mapping(v)) return "map";
  return "'" + type_of(v) + "' object";
}

OptText read_text(PyObject* v) {
  if (v == Py_None) return std::nullopt;
  if (!PyUnicode_Check(v)) refuse("unexpected type: '" + type_of(v) + "' object cannot be converted to 'PyString'");
  return pyext::str_from_py(v);
}

SignalKind kind_named(const std::string& name) {
  const auto kind = signal_kind_from_name(name);
  if (!kind) refuse("unknown variant `" + name + "`, expected one of `Size`, `EquityPct`, `Hold`, `CloseAll`");
  return *kind;
}

// The tag: a variant's name, or a mapping whose one key is the name (its
// value is not read). A mapping's length is its own claim: the key is taken
// from what its keys() yields, which must be one key as well.
SignalKind read_tag(PyObject* v) {
  if (PyUnicode_Check(v)) return kind_named(pyext::str_from_py(v));
  if (!is_mapping(v)) refuse("expected either a str or dict for enum");
  constexpr const char* kOneKey = "expected tagged enum dict to have exactly 1 key";
  const Py_ssize_t told = PyObject_Size(v);
  if (told < 0) pyext::rethrow_current();
  if (told != 1) refuse(kOneKey);
  const Ref keys = Ref::steal(PySequence_List(Ref::steal(PyMapping_Keys(v)).get()));
  if (PyList_Size(keys.get()) != 1) refuse(kOneKey);
  PyObject* key = PyList_GetItem(keys.get(), 0);
  if (!PyUnicode_Check(key)) refuse("dict keys must have type str");
  return kind_named(pyext::str_from_py(key));
}

// The payload of a kind. `tag_first` tells whether the tag came before it:
// the reader words a wrong length differently in the two orders.
double read_payload(SignalKind kind, PyObject* v, bool tag_first) {
  if (kind == SignalKind::Size || kind == SignalKind::EquityPct) {
    // A number is a float or an int; a bool is refused, as a quantity given
    // as True is almost surely a mistake.
    if (PyFloat_Check(v) || (PyLong_Check(v) && !PyBool_Check(v))) {
      const double x = PyFloat_AsDouble(v);
      if (x == -1.0 && PyErr_Occurred()) {
        PyErr_Clear();
        refuse("invalid value: " + describe(v) + ", expected f64");
      }
      return x;
    }
    refuse("invalid type: " + describe(v) + ", expected f64");
  }
  if (!PyList_Check(v) && !PyTuple_Check(v)) {
    refuse("invalid type: " + describe(v) + ", expected tuple variant SignalKind::" +
           std::string(signal_kind_name(kind)));
  }
  // A subclass that tells no length (a TypeError from __len__) is counted
  // by iteration, as list() would; any other error from it is the caller's.
  const std::optional<size_t> told = pyext::length_hint(v);
  const size_t n = told ? *told : static_cast<size_t>(PyList_Size(Ref::steal(PySequence_List(v)).get()));
  if (n != 0) {
    const std::string count = std::to_string(n);
    refuse(tag_first ? "expected sequence of length 0, got " + count
                     : "invalid length " + count + ", expected 0 elements in sequence");
  }
  return 0.0;
}

// The "kind" mapping: the tag and the payload in either order, each once.
void read_kind(PyObject* v, Signal& out) {
  static const char* const names[] = {"kind", "value"};
  enum { kTag, kValue };
  Keys keys(v);
  const int first = keys.next(names);
  if (first < 0) missing("kind");
  Ref payload;
  if (first == kTag) {
    out.kind = read_tag(keys.value().get());
    const int second = keys.next(names);
    if (second == kTag) duplicate("kind");
    if (second < 0) missing("value");
    out.value = read_payload(out.kind, keys.value().get(), true);
  } else {
    payload = keys.value();
    const int second = keys.next(names);
    if (second == kValue) duplicate("value");
    if (second < 0) missing("kind");
    out.kind = read_tag(keys.value().get());
    out.value = read_payload(out.kind, payload.get(), false);
  }
  const int rest = keys.next(names);
  if (rest >= 0) duplicate(names[rest]);
}

// ---- Python methods ----

template <Signal (*Make)()>
Ref make(PyObject*) {
  return PySignal::make(Make());
}

template <Signal (*Make)(double)>
Ref make_with(PyObject*, const pyext::BoundArgs& a) {
  return PySignal::make(Make(a.get<double>(0)));
}

Ref from_dict(PyObject*, const pyext::BoundArgs& a) { return PySignal::make(signal_from_dict(a.raw(0))); }

Ref to_dict(PyObject* self) {
  const Signal copy = *pyext::Borrow<SignalClass>(self);
  return signal_to_dict(copy);
}

PyObject* debug_text(PyObject* self) {
  return pyext::guard([&] { return pyext::to_py(pyext::Borrow<SignalClass>(self)->debug()).release(); });
}

template <auto Read>
PyObject* get_derived(PyObject* self, void*) {
  return pyext::guard([&] { return pyext::to_py(Read(*pyext::Borrow<SignalClass>(self))).release(); });
}

using M = pyext::Methods<"Signal">;
PyMethodDef kMethods[] = {
    M::static_method<"Hold", make<&Signal::hold>>(),
    M::static_method<"Size", make_with<&Signal::size>, "size">(),
    M::static_method<"EquityPct", make_with<&Signal::equity_pct>, "equity_pct">(),
    M::static_method<"CloseAll", make<&Signal::close_all>>(),
    M::static_method<"Long", make<&Signal::long_>>(),
    M::static_method<"Short", make<&Signal::short_>>(),
    M::static_method<"from_dict", from_dict, "obj">(),
    M::method<"to_dict", to_dict>(),
    pyext::kMethodEnd,
};

auto kProperties = TextFields::properties(
    pyext::property("equity_pct", get_derived<[](const Signal& s) { return s.payload_if(SignalKind::EquityPct); }>),
    pyext::property("size", get_derived<[](const Signal& s) { return s.payload_if(SignalKind::Size); }>),
    pyext::property("is_hold", get_derived<[](const Signal& s) { return s.kind == SignalKind::Hold; }>),
    pyext::property("is_close_all", get_derived<[](const Signal& s) { return s.kind == SignalKind::CloseAll; }>));

}  // namespace

Ref signal_to_dict(const Signal& signal) {
  try {
    Ref dict = Ref::steal(PyDict_New());
    pyext::check(PyDict_SetItemString(dict.get(), "kind", kind_dict(signal).get()));
    pyext::check(PyDict_Update(dict.get(), TextFields::to_dict(signal).get()));
    return dict;
  } catch (const pyext::PyError&) {
    // The only way building the dict fails is the interpreter itself (memory
    // exhaustion): report it as the serializer's ValueError.
    PyObject *type = nullptr, *value = nullptr, *tb = nullptr;
    PyErr_Fetch(&type, &value, &tb);
    PyErr_NormalizeException(&type, &value, &tb);
    const Ref t = Ref::steal(type), v = Ref::steal(value);
    const Ref b = tb != nullptr ? Ref::steal(tb) : Ref();  // an error raised in C may carry no traceback
    const Ref name = pyext::getattr(type, "__name__");
    refuse(pyext::str_of(name.get()) + ": " + pyext::str_of(value));
  }
}

Signal signal_from_dict(PyObject* obj) {
  static const char* const names[] = {"kind", "id", "comment"};
  Signal out;
  bool seen[3] = {false, false, false};
  Keys keys(obj);
  for (int i = keys.next(names); i >= 0; i = keys.next(names)) {
    if (seen[i]) duplicate(names[i]);
    seen[i] = true;
    const Ref value = keys.value();
    if (i == 0) {
      read_kind(value.get(), out);
    } else {
      (i == 1 ? out.id : out.comment) = read_text(value.get());
    }
  }
  if (!seen[0]) missing("kind");
  return out;
}

void SignalClass::define(pyext::ClassSpec& desc) {
  desc.methods = kMethods;
  desc.getset = kProperties.data();
  desc.slots = {{Py_tp_repr, reinterpret_cast<void*>(debug_text)}, {Py_tp_str, reinterpret_cast<void*>(debug_text)}};
}

}  // namespace mivra
