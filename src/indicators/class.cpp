#include "indicators/class.h"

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

}  // namespace

std::vector<double> float_column(PyObject* seq) {
  return column<double>(seq, &float_of);
}

std::vector<std::optional<bool>> bool_column(PyObject* seq) {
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
