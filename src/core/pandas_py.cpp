// Ohlcv.from_pandas and Ohlcv.to_pandas.
//
// from_pandas reads seven columns as attributes of any object and never
// imports pandas; to_pandas imports it by name when it runs. Columns that are
// plain float64 arrays, or tz-aware UTC datetime Series, are read from their
// raw values in one go instead of boxing every element; the result is the
// same as the element-by-element reading, which serves every other object.
#include <bit>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/ohlcv_py.h"
#include "core/timeframe_py.h"
#include "pyext/args.h"

namespace mivra {
namespace {

using pyext::Ref;

constexpr const char* kFloat64 = std::endian::native == std::endian::little ? "<f8" : ">f8";
constexpr const char* kInt64 = std::endian::native == std::endian::little ? "<i8" : ">i8";

// Python datetimes hold the years 1 to 9999.
constexpr int64_t kFirstSec = pyext::days_from_civil(1, 1, 1) * 86400;
constexpr int64_t kLastSec = pyext::days_from_civil(10000, 1, 1) * 86400 - 1;

// ---- recognising objects without importing their modules ----

std::string str_attr(PyObject* obj, const char* name) {
  Ref v = pyext::getattr(obj, name);
  return PyUnicode_Check(v.get()) ? pyext::str_of(v.get()) : std::string();
}

Ref call_method(PyObject* obj, const char* name) {
  Ref fn = pyext::getattr(obj, name);
  return Ref::steal(PyObject_CallNoArgs(fn.get()));
}

// pandas' missing time: a datetime subclass without zone.
bool is_nat(PyObject* obj) {
  const pyext::TypeName t = pyext::type_name(obj);
  return t.name == "NaTType" && t.in_package("pandas");
}

// The UTC zones that pandas may attach to its own time columns besides
// datetime.timezone.utc: pytz's and dateutil's UTC and zoneinfo's "UTC".
bool is_foreign_utc(PyObject* tz) {
  const pyext::TypeName t = pyext::type_name(tz);
  if (t.name == "UTC" && t.in_package("pytz")) return true;
  if (t.name == "tzutc" && t.in_package("dateutil")) return true;
  if (t.name == "ZoneInfo" && t.in_package("zoneinfo")) {
    Ref key = pyext::getattr_opt(tz, "key");
    return key && PyUnicode_Check(key.get()) && pyext::str_of(key.get()) == "UTC";
  }
  return false;
}

bool equals_utc(PyObject* tz) {
  return tz == pyext::utc() || pyext::check(PyObject_RichCompareBool(tz, pyext::utc(), Py_EQ)) == 1;
}

// ---- element by element ----

// None or NaT: no time. A datetime in pandas' own UTC zone is read as UTC;
// anything else goes through the common date-time conversion and its errors.
OptTime time_from_item(PyObject* item) {
  if (item == Py_None) return std::nullopt;
  if (pyext::check(PyObject_IsInstance(item, pyext::datetime_type())) == 1) {
    Ref tz = pyext::getattr(item, "tzinfo");
    if (tz.get() == Py_None) {
      if (is_nat(item)) return std::nullopt;
    } else if (equals_utc(tz.get()) || is_foreign_utc(tz.get())) {
      return pyext::utc_fields_from_py(item);
    }
  }
  return pyext::datetime_from_py(item);
}

// ---- raw values of numpy arrays ----

// The values of a one-dimensional numpy array of exactly the given dtype
// ("<f8"), copied from its bytes; nullopt for any other object, a subclass
// or a look-alike of the array included (the same rule as the indicators'
// reading of arrays). The bytes are those of tobytes(), a bytes object of our
// own that nothing else holds, changes or frees. They must also be the bytes
// of the dimensions and the dtype checked: a signal handler or a finalizer
// (Python code) could set both in place (`a.dtype = np.int64`), and bytes of
// integers would be read as floats. So from the first check to tobytes()
// nothing runs Python code: numpy's own attributes are read, their text with
// no call that looks for signals, and the collector is held off (any
// allocation of a tracked object, the bound method tobytes among them, may
// set off a collection, which runs finalizers).
template <class T>
std::optional<std::vector<T>> raw_values(PyObject* arr, const char* dtype) {
  if (!pyext::is_numpy_ndarray(arr)) return std::nullopt;
  pyext::CollectorPause pause;
  Ref ndim = pyext::getattr(arr, "ndim");
  if (pyext::from_py<int64_t>(ndim.get()) != 1) return std::nullopt;
  Ref dt = pyext::getattr(arr, "dtype");
  Ref dt_str = pyext::getattr(dt.get(), "str");
  if (pyext::exact_str(dt_str.get()) != std::string_view(dtype)) return std::nullopt;
  Ref bytes = call_method(arr, "tobytes");
  pause.lift();
  char* data = nullptr;
  Py_ssize_t size = 0;
  pyext::check(PyBytes_AsStringAndSize(bytes.get(), &data, &size));
  if (size % static_cast<Py_ssize_t>(sizeof(T)) != 0) return std::nullopt;
  std::vector<T> out(static_cast<size_t>(size) / sizeof(T));
  if (!out.empty()) std::memcpy(out.data(), data, static_cast<size_t>(size));
  return out;
}

bool is_series(PyObject* obj) {
  const pyext::TypeName t = pyext::type_name(obj);
  return t.name == "Series" && t.in_package("pandas");
}

// A float64 numpy array, or a pandas Series whose dtype is numpy's float64.
std::optional<std::vector<double>> float64_values(PyObject* col) {
  if (is_series(col)) {
    Ref dt = pyext::getattr(col, "dtype");
    if (!pyext::type_name(dt.get()).in_package("numpy") || str_attr(dt.get(), "str") != kFloat64) {
      return std::nullopt;
    }
    Ref arr = call_method(col, "to_numpy");
    return raw_values<double>(arr.get(), kFloat64);
  }
  return raw_values<double>(col, kFloat64);
}

// A pandas Series of tz-aware datetimes in a UTC zone: its int64 values since
// the epoch in the dtype's unit, NaT as the smallest int64. Sub-microsecond
// parts are dropped toward the past, as reading the Timestamps does.
std::optional<std::vector<OptTime>> utc_time_values(PyObject* col) {
  if (!is_series(col)) return std::nullopt;
  Ref dt = pyext::getattr(col, "dtype");
  const pyext::TypeName dtn = pyext::type_name(dt.get());
  if (dtn.name != "DatetimeTZDtype" || !dtn.in_package("pandas")) return std::nullopt;
  Ref tz = pyext::getattr(dt.get(), "tz");
  if (!equals_utc(tz.get()) && !is_foreign_utc(tz.get())) return std::nullopt;
  const std::string unit = str_attr(dt.get(), "unit");
  int64_t per_second = 0;
  if (unit == "s") per_second = 1;
  if (unit == "ms") per_second = 1000;
  if (unit == "us") per_second = 1000000;
  if (unit == "ns") per_second = 1000000000;
  if (per_second == 0) return std::nullopt;
  Ref array = pyext::getattr(col, "array");
  Ref asi8 = pyext::getattr_opt(array.get(), "asi8");
  if (!asi8) return std::nullopt;
  std::optional<std::vector<int64_t>> raw = raw_values<int64_t>(asi8.get(), kInt64);
  if (!raw) return std::nullopt;
  const std::optional<size_t> len = pyext::length_hint(col);
  if (!len || *len != raw->size()) return std::nullopt;
  std::vector<OptTime> out(raw->size());
  const int64_t per_micro = per_second >= 1000000 ? per_second / 1000000 : 1;
  for (size_t i = 0; i < raw->size(); ++i) {
    const int64_t v = (*raw)[i];
    if (v == INT64_MIN) continue;  // NaT
    const int64_t secs = pyext::floor_div(v, per_second);
    // Outside the years of Python datetimes: the element path reads the
    // whole column, Timestamp by Timestamp, with whatever that gives.
    if (secs < kFirstSec || secs > kLastSec) return std::nullopt;
    const int64_t sub = pyext::floor_mod(v, per_second);
    const int64_t micros = per_second >= 1000000 ? sub / per_micro : sub * (1000000 / per_second);
    out[i] = DateTime::at(secs, micros);
  }
  return out;
}

// ---- columns ----

using FloatColumn = std::optional<std::vector<double>>;
using TimeColumn = std::optional<std::vector<OptTime>>;

FloatColumn float_column(PyObject* value) {
  if (value == Py_None) return std::nullopt;
  pyext::require_sequence(value);
  if (auto fast = float64_values(value)) return fast;
  return pyext::vec_from_py<double>(value);
}

TimeColumn time_column(PyObject* value) {
  if (value == Py_None) return std::nullopt;
  pyext::require_sequence(value);
  if (auto fast = utc_time_values(value)) return fast;
  // A time read from its object takes several attribute lookups, seconds
  // for ten million, so the signal handlers run between blocks of them. The
  // caller holds the column and it is read through its iterator, which a
  // handler's change to it cannot break.
  std::vector<OptTime> out;
  pyext::for_each_item(
      value, [&](size_t n) { out.reserve(n); },
      [&](PyObject* item) {
        out.push_back(time_from_item(item));
        if (out.size() % pyext::kItemsPerSignalCheck == 0) pyext::check_signals();
      });
  return out;
}

// Presence test, then a second lookup for the value; nullptr when absent.
Ref lookup(PyObject* df, const char* name) {
  if (!pyext::getattr_opt(df, name)) return Ref();
  return pyext::getattr(df, name);
}

FloatColumn read_float_column(PyObject* df, const char* name) {
  Ref value = lookup(df, name);
  if (!value) return std::nullopt;
  return float_column(value.get());
}

// The time column `name`, or "time" when `df` has no attribute `name`.
TimeColumn read_time_column(PyObject* df, const char* name) {
  Ref value = lookup(df, name);
  if (!value) value = lookup(df, "time");
  if (!value) return std::nullopt;
  return time_column(value.get());
}

FloatColumn read_column(PyObject* df, const char* name, double OhlcvBar::*) { return read_float_column(df, name); }
TimeColumn read_column(PyObject* df, const char* name, OptTime OhlcvBar::*) { return read_time_column(df, name); }

// Reads the columns of the fields whose values are of type T, in field order.
template <class T, size_t... I>
void read_columns(PyObject* df, BarColumns& columns, std::index_sequence<I...>) {
  (
      [&] {
        constexpr auto field = std::get<I>(kBarFields);
        if constexpr (std::is_same_v<typename decltype(field)::value_type, T>) {
          std::get<I>(columns) = read_column(df, field.name, field.member);
        }
      }(),
      ...);
}

void set_item(PyObject* dict, const char* key, const Ref& value) {
  pyext::check(PyDict_SetItemString(dict, key, value.get()));
}

}  // namespace

PyObject* ohlcv_from_pandas(PyObject*, const pyext::BoundArgs& a) {
  std::optional<Timeframe> timeframe;
  if (a.given(1)) timeframe = pyext::value_of<TimeframeClass>(a, 1);
  PyObject* df = a.raw(0);
  // The price and volume columns are read before the time columns, so that
  // the first column that cannot be read decides the error the same way
  // whatever the frame holds.
  BarColumns columns;
  constexpr auto fields = std::make_index_sequence<std::tuple_size_v<BarColumns>>{};
  read_columns<double>(df, columns, fields);
  read_columns<OptTime>(df, columns, fields);
  ArcOhlcv list = arc_ohlcv_new(zip_ohlcv_bars(std::move(columns)));
  if (timeframe) arc_ohlcv_set_timeframe(list, *timeframe);
  return PyOhlcv::make(std::move(list)).release();
}

Ref to_columns_dict(const OhlcvReader& reader) {
  const auto columns = std::apply([&](const auto&... f) { return std::make_tuple(reader.column(f.member)...); },
                                  kBarFields);
  Ref dict = Ref::steal(PyDict_New());
  std::apply(
      [&](const auto&... f) {
        std::apply([&](const auto&... col) { (set_item(dict.get(), f.name, pyext::list_to_py(col)), ...); }, columns);
      },
      kBarFields);
  return dict;
}

PyObject* ohlcv_to_pandas(PyObject* self) {
  const ArcOhlcv arc = *pyext::Borrow<OhlcvClass>(self);
  Ref dict = to_columns_dict(*make_shared_reader(arc));
  Ref pandas = pyext::import("pandas");
  Ref data_frame = pyext::getattr(pandas.get(), "DataFrame");
  return pyext::call(data_frame.get(), pyext::tuple_of({dict}).get()).release();
}

}  // namespace mivra
