#include "indicators/class.h"

#include <bit>
#include <cstring>
#include <optional>
#include <string_view>
#include <utility>

namespace mivra::indicators {

namespace {

// Element by element, in order; plain lists and tuples by index (no
// iterator), any other sequence by iteration. A subclass may present its
// elements through its own __iter__, so only the exact types are read from
// their storage. A list may change length while an element's conversion runs
// Python code, so its length is read on every step.
template <class T, class Convert>
std::vector<T> column(PyObject* seq, Convert convert) {
  pyext::require_sequence(seq);
  std::vector<T> out;
  if (PyList_CheckExact(seq)) {
    out.reserve(static_cast<size_t>(PyList_Size(seq)));
    for (Py_ssize_t i = 0; i < PyList_Size(seq); ++i) {
      PyObject* item = PyList_GetItem(seq, i);
      if (PyFloat_CheckExact(item)) {
        // Converting a float runs no Python code: the list keeps the item
        // alive, and no reference count is touched across a long list.
        out.push_back(convert(item));
      } else {
        pyext::Ref held = pyext::Ref::borrow(item);
        out.push_back(convert(held.get()));
      }
    }
  } else if (PyTuple_CheckExact(seq)) {
    const Py_ssize_t n = PyTuple_Size(seq);
    out.reserve(static_cast<size_t>(n));
    for (Py_ssize_t i = 0; i < n; ++i) out.push_back(convert(PyTuple_GetItem(seq, i)));
  } else {
    pyext::for_each_item(
        seq, [&](size_t n) { out.reserve(n); }, [&](PyObject* item) { out.push_back(convert(item)); });
  }
  return out;
}

// A numpy array read straight from its memory: one dimension, elements one
// after the other (no strides), native byte order, a dtype named by its
// array-interface type string (kind and size: "<f8", "|b1", ...). The
// interface gives all that without the buffer protocol, which the limited
// API of 3.10 lacks. Only numpy's own ndarray qualifies, never a subclass (a
// masked array, a matrix may present elements other than its memory) nor a
// look-alike: an address is read only where numpy vouches for it.
struct PlainArray {
  const char* data;
  size_t n;
  char kind;     // 'f', 'i', 'u' or 'b'
  size_t width;  // bytes per element
};

// The kind and width of a plain dtype from its type string ("<f8", "|b1"):
// one of those above, in native byte order ('<' on a little-endian machine,
// '|' for one byte); nullopt for any other text.
std::optional<std::pair<char, size_t>> plain_type(std::optional<std::string_view> text) {
  constexpr char kNative = std::endian::native == std::endian::little ? '<' : '>';
  if (!text || text->size() != 3 || ((*text)[0] != kNative && (*text)[0] != '|')) return std::nullopt;
  const char kind = (*text)[1];
  const size_t width = static_cast<size_t>((*text)[2] - '0');
  const bool plain = (kind == 'f' && (width == 4 || width == 8)) ||
                     ((kind == 'i' || kind == 'u') && (width == 1 || width == 2 || width == 4 || width == 8)) ||
                     (kind == 'b' && width == 1);
  if (!plain) return std::nullopt;
  return std::pair{kind, width};
}

// `copy(array)`'s result for a plain array, nullopt for any other object
// (or when `copy` declines the array). The address is good only until Python
// code runs: a signal handler or a finalizer may resize or free the array. So
// nothing between the interface and the end of the copy may run any: no call
// that looks for signals (PyObject_Str does, first thing), no attribute of a
// Python class, and no collection, which runs finalizers and which any
// allocation of a tracked object may set off (numpy's own making of the
// interface dict, after it has put the address in, among them): the collector
// is held off from before the dtype is read until the copy is done. Nor may
// numpy run any while it makes the interface: it describes the fields of a
// structured dtype with a Python helper, after it has put the address in. So
// the dtype is read first, from numpy's own getters on types no Python code
// can change (no fields, and a plain type string, which then stands for the
// interface's own), and only an array of a plain one is asked for its
// interface. The address is taken last and `copy` runs at once; it must run
// no Python code itself.
template <class Copy>
auto copy_plain_array(PyObject* obj, Copy&& copy) -> decltype(copy(std::declval<const PlainArray&>())) {
  if (PyList_CheckExact(obj) || PyTuple_CheckExact(obj)) return std::nullopt;
  if (!pyext::is_numpy_ndarray(obj)) return std::nullopt;
  pyext::CollectorPause pause;
  const pyext::Ref dtype = pyext::getattr_opt(obj, "dtype");
  if (!dtype) return std::nullopt;
  // A dtype with fields may have a plain type string: a union over a float
  // ("<f8" with a field "x") is one.
  const pyext::Ref fields = pyext::getattr_opt(dtype.get(), "names");
  if (!fields || fields.get() != Py_None) return std::nullopt;
  const pyext::Ref dtype_text = pyext::getattr_opt(dtype.get(), "str");
  const auto type = dtype_text ? plain_type(pyext::exact_str(dtype_text.get())) : std::nullopt;
  if (!type) return std::nullopt;
  // Made by numpy's own getter: for a plain dtype no Python code runs to make it.
  pyext::Ref face = pyext::getattr_opt(obj, "__array_interface__");
  if (!face || !PyDict_Check(face.get())) return std::nullopt;
  // Borrowed from the dict, which `face` holds until the copy is done.
  PyObject* shape = PyDict_GetItemString(face.get(), "shape");
  PyObject* strides = PyDict_GetItemString(face.get(), "strides");
  PyObject* data = PyDict_GetItemString(face.get(), "data");
  if (shape == nullptr || !PyTuple_Check(shape) || PyTuple_Size(shape) != 1) return std::nullopt;
  if (strides != nullptr && strides != Py_None) return std::nullopt;
  if (data == nullptr || !PyTuple_Check(data) || PyTuple_Size(data) != 2) return std::nullopt;
  // An int's value read from an int runs no Python code (no __index__).
  PyObject* length = PyTuple_GetItem(shape, 0);
  PyObject* where = PyTuple_GetItem(data, 0);
  if (!PyLong_Check(length) || !PyLong_Check(where)) return std::nullopt;
  const Py_ssize_t n = PyLong_AsSsize_t(length);
  if (n < 0) {
    PyErr_Clear();
    return std::nullopt;
  }
  void* address = PyLong_AsVoidPtr(where);
  if (address == nullptr) {
    PyErr_Clear();
    if (n != 0) return std::nullopt;
  }
  return copy(PlainArray{static_cast<const char*>(address), static_cast<size_t>(n), type->first, type->second});
}

template <class E>
E element(const char* p) {
  E v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// Element i as a float, exactly as float() of its numpy scalar gives it: a
// float64 as it is, a float32 widened, an integer rounded to the nearest
// double (the conversion of the scalar and of the Python int alike), a
// boolean as 1.0 or 0.0 (any nonzero byte is true).
double float_at(const PlainArray& a, size_t i) {
  const char* p = a.data + i * a.width;
  switch (a.kind) {
    case 'f':
      return a.width == 8 ? element<double>(p) : static_cast<double>(element<float>(p));
    case 'i':
      switch (a.width) {
        case 1: return static_cast<double>(element<int8_t>(p));
        case 2: return static_cast<double>(element<int16_t>(p));
        case 4: return static_cast<double>(element<int32_t>(p));
        default: return static_cast<double>(element<int64_t>(p));
      }
    case 'u':
      switch (a.width) {
        case 1: return static_cast<double>(element<uint8_t>(p));
        case 2: return static_cast<double>(element<uint16_t>(p));
        case 4: return static_cast<double>(element<uint32_t>(p));
        default: return static_cast<double>(element<uint64_t>(p));
      }
    default:
      return *p != 0 ? 1.0 : 0.0;
  }
}

}  // namespace

// A numpy array of a plain dtype is copied out of its memory up front, like
// a list's floats: no Python code runs while it is read, and the bar loop
// never sees the array.
std::vector<double> float_column(PyObject* seq) {
  std::optional<std::vector<double>> copied = copy_plain_array(seq, [](const PlainArray& a) {
    std::vector<double> out(a.n);
    if (a.kind == 'f' && a.width == 8) {
      if (a.n != 0) std::memcpy(out.data(), a.data, a.n * sizeof(double));
    } else {
      for (size_t i = 0; i < a.n; ++i) out[i] = float_at(a, i);
    }
    return std::optional(std::move(out));
  });
  if (copied) return std::move(*copied);
  return column<double>(seq, &float_of);
}

std::vector<std::optional<bool>> bool_column(PyObject* seq) {
  using Bools = std::vector<std::optional<bool>>;
  std::optional<Bools> copied = copy_plain_array(seq, [](const PlainArray& a) -> std::optional<Bools> {
    if (a.kind != 'b') return std::nullopt;
    Bools out(a.n);
    for (size_t i = 0; i < a.n; ++i) out[i] = a.data[i] != 0;
    return out;
  });
  if (copied) return std::move(*copied);
  return column<std::optional<bool>>(seq, [](PyObject* item) -> std::optional<bool> {
    if (item == Py_None) return std::nullopt;
    return pyext::bool_from_py(item);
  });
}

std::string method_doc(const char* method, std::span<const char* const> keywords,
                       std::span<const char* const> markers) {
  std::string doc = std::string(method) + "($self";
  for (size_t i = 0; i < keywords.size(); ++i) {
    doc += ", ";
    doc += keywords[i];
    doc += '=';
    doc += markers[i];
  }
  return doc + ")\n--\n\n";
}

CtxHandle bind_ctx(const pyext::Signature& sig, PyObject* args, PyObject* kwargs) {
  pyext::BoundArgs a(sig, args, kwargs);
  return a.convert(0, &ctx_handle_from_py);
}

pyext::Ref script_result() {
  pyext::Ref d = pyext::Ref::steal(PyDict_New());
  pyext::check(PyDict_SetItemString(d.get(), "alerts", pyext::Ref::steal(PyList_New(0)).get()));
  pyext::check(PyDict_SetItemString(d.get(), "locals", pyext::Ref::steal(PyDict_New()).get()));
  return d;
}

}  // namespace mivra::indicators
