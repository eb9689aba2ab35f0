#include "pyext/convert.h"

#include <climits>

namespace pyext {

double float_from_py(PyObject* obj) {
  const double v = PyFloat_AsDouble(obj);
  if (v == -1.0 && PyErr_Occurred()) rethrow_current();
  return v;
}

namespace {
Ref as_index(PyObject* obj) {
  if (PyLong_Check(obj)) return Ref::borrow(obj);
  return Ref::steal(PyNumber_Index(obj));
}
}  // namespace

uint64_t u64_from_py(PyObject* obj) {
  Ref i = as_index(obj);
  const unsigned long long v = PyLong_AsUnsignedLongLong(i.get());
  if (v == static_cast<unsigned long long>(-1) && PyErr_Occurred()) rethrow_current();
  return v;
}

int64_t i64_from_py(PyObject* obj) {
  Ref i = as_index(obj);
  const long long v = PyLong_AsLongLong(i.get());
  if (v == -1 && PyErr_Occurred()) rethrow_current();
  return v;
}

int32_t i32_from_py(PyObject* obj) {
  const int64_t v = i64_from_py(obj);
  if (v < INT32_MIN || v > INT32_MAX) raise(PyExc_OverflowError, "Python int too large to convert to C int");
  return static_cast<int32_t>(v);
}

bool bool_from_py(PyObject* obj) {
  if (obj == Py_True) return true;
  if (obj == Py_False) return false;
  const TypeName t = type_name(obj);
  if (t.module == "numpy" && (t.name == "bool_" || t.name == "bool")) {
    PyObject* tp = reinterpret_cast<PyObject*>(Py_TYPE(obj));
    Ref method = getattr_opt(tp, "__bool__");
    if (!method) {
      raise(PyExc_TypeError, "object of type '" + t.name + "' does not define a '__bool__' conversion");
    }
    Ref result = Ref::steal(PyObject_CallFunctionObjArgs(method.get(), obj, nullptr));
    if (result.get() == Py_True) return true;
    if (result.get() == Py_False) return false;
    raise(PyExc_TypeError, "'" + type_qualname(result.get()) + "' object cannot be converted to 'PyBool'");
  }
  raise(PyExc_TypeError, "'" + type_qualname(obj) + "' object cannot be converted to 'PyBool'");
}

std::string str_from_py(PyObject* obj) {
  if (!PyUnicode_Check(obj)) {
    raise(PyExc_TypeError, "'" + type_qualname(obj) + "' object cannot be converted to 'PyString'");
  }
  Py_ssize_t n = 0;
  const char* p = PyUnicode_AsUTF8AndSize(obj, &n);
  if (p == nullptr) rethrow_current();
  return std::string(p, static_cast<size_t>(n));
}

void require_sequence(PyObject* obj) {
  if (PyUnicode_Check(obj)) raise(PyExc_TypeError, "Can't extract `str` to `Vec`");
  if (!PySequence_Check(obj)) {
    raise(PyExc_TypeError, "'" + type_qualname(obj) + "' object cannot be converted to 'Sequence'");
  }
}

std::optional<size_t> length_hint(PyObject* seq) {
  const Py_ssize_t n = PySequence_Size(seq);
  if (n >= 0) return static_cast<size_t>(n);
  if (!PyErr_ExceptionMatches(PyExc_TypeError)) rethrow_current();
  PyErr_Clear();
  return std::nullopt;
}

std::optional<std::string_view> exact_str(PyObject* obj) {
  if (obj == nullptr || !PyUnicode_CheckExact(obj)) return std::nullopt;
  Py_ssize_t n = 0;
  const char* p = PyUnicode_AsUTF8AndSize(obj, &n);
  if (p == nullptr) {
    if (!PyErr_ExceptionMatches(PyExc_UnicodeEncodeError)) rethrow_current();
    PyErr_Clear();
    return std::nullopt;
  }
  return std::string_view(p, static_cast<size_t>(n));
}

namespace {

bool attr_is(PyObject* obj, const char* name, std::string_view text) {
  Ref value = getattr_opt(obj, name);
  const std::optional<std::string_view> s = value ? exact_str(value.get()) : std::nullopt;
  return s && *s == text;
}

// numpy's ndarray type, once numpy has been imported; nullptr before. The
// type found is kept (a strong reference, for the life of the process), so
// that nothing done to the numpy module afterwards changes the answer.
// Whatever stands as `ndarray` in the module must prove to be numpy's own.
// A class made by Python code, planted under the name in a stand-in module,
// is no array whatever it claims, so the type must be static, as numpy's
// is. A static type's __module__ and __name__ come from the name it was
// compiled with, which no Python code can change; a static type of some
// other name (`type`, types.SimpleNamespace, Exception: all take attributes
// on their instances, an __array_interface__ too) is refused by that name.
PyTypeObject* numpy_ndarray_type() {
  static PyObject* found = nullptr;
  if (found != nullptr) return reinterpret_cast<PyTypeObject*>(found);
  PyObject* modules = PyImport_GetModuleDict();  // borrowed
  if (modules == nullptr || !PyDict_Check(modules)) return nullptr;
  PyObject* numpy = PyDict_GetItemString(modules, "numpy");  // borrowed
  if (numpy == nullptr || !PyModule_Check(numpy)) return nullptr;
  Ref type = getattr_opt(numpy, "ndarray");
  if (!type || !PyType_Check(type.get())) return nullptr;
  if ((PyType_GetFlags(reinterpret_cast<PyTypeObject*>(type.get())) & Py_TPFLAGS_HEAPTYPE) != 0) return nullptr;
  if (!attr_is(type.get(), "__module__", "numpy") || !attr_is(type.get(), "__name__", "ndarray")) return nullptr;
  found = type.release();
  return reinterpret_cast<PyTypeObject*>(found);
}

}  // namespace

bool is_numpy_ndarray(PyObject* obj) {
  const PyTypeObject* ndarray = numpy_ndarray_type();
  return ndarray != nullptr && Py_TYPE(obj) == ndarray;
}

void rename_type_error(const char* name) {
  if (!PyErr_ExceptionMatches(PyExc_TypeError)) return;
  PyObject *type = nullptr, *value = nullptr, *tb = nullptr;
  PyErr_Fetch(&type, &value, &tb);
  PyErr_NormalizeException(&type, &value, &tb);
  if (tb != nullptr && value != nullptr) PyException_SetTraceback(value, tb);
  Py_XDECREF(type);
  Py_XDECREF(tb);
  Ref cause = Ref::steal(value);
  PyObject* text = PyObject_Str(cause.get());
  if (text == nullptr) return;  // the new error from str() stays set
  PyObject* message = PyUnicode_FromFormat("argument '%s': %U", name, text);
  Py_DECREF(text);
  if (message == nullptr) return;
  PyObject* renamed = PyObject_CallFunctionObjArgs(PyExc_TypeError, message, nullptr);
  Py_DECREF(message);
  if (renamed == nullptr) return;
  PyException_SetCause(renamed, cause.release());  // steals the cause
  PyErr_SetObject(PyExc_TypeError, renamed);
  Py_DECREF(renamed);
}

Ref tuple_of(std::initializer_list<Ref> items) {
  Ref t = Ref::steal(PyTuple_New(static_cast<Py_ssize_t>(items.size())));
  Py_ssize_t i = 0;
  for (const Ref& item : items) PyTuple_SetItem(t.get(), i++, Ref(item).release());
  return t;
}

}  // namespace pyext
