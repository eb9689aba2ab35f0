#include "pyext/datetime.h"

#include <iterator>

#include "pyext/convert.h"

namespace pyext {
namespace {

// The calendar fields of a datetime, in the order they are read.
constexpr const char* kFieldNames[] = {"year", "month", "day", "hour", "minute", "second", "microsecond"};
constexpr size_t kFields = std::size(kFieldNames);

struct DatetimeModule {
  PyObject* datetime = nullptr;
  PyObject* timedelta = nullptr;
  PyObject* utc = nullptr;
  PyObject* fields[kFields] = {};  // interned names of the calendar fields
  bool ready = false;
};

const DatetimeModule& module() {
  // Filled once under the interpreter lock; the objects live for the process.
  static DatetimeModule m;
  if (!m.ready) {
    Ref mod = import("datetime");
    Ref dt = getattr(mod.get(), "datetime");
    Ref td = getattr(mod.get(), "timedelta");
    Ref tz = getattr(mod.get(), "timezone");
    Ref utc = getattr(tz.get(), "utc");
    Ref names[kFields];
    for (size_t i = 0; i < kFields; ++i) names[i] = Ref::steal(PyUnicode_InternFromString(kFieldNames[i]));
    m.datetime = dt.release();
    m.timedelta = td.release();
    m.utc = utc.release();
    for (size_t i = 0; i < kFields; ++i) m.fields[i] = names[i].release();
    m.ready = true;
  }
  return m;
}

int64_t int_value(Ref v) {
  long long r = PyLong_AsLongLong(v.get());
  if (r == -1 && PyErr_Occurred()) rethrow_current();
  return r;
}

int64_t int_attr(PyObject* obj, const char* name) { return int_value(getattr(obj, name)); }

}  // namespace

PyObject* datetime_type() { return module().datetime; }
PyObject* timedelta_type() { return module().timedelta; }
PyObject* utc() { return module().utc; }

DateTime datetime_from_py(PyObject* obj) {
  const DatetimeModule& m = module();
  if (check(PyObject_IsInstance(obj, m.datetime)) == 0) {
    raise(PyExc_TypeError, "'" + type_qualname(obj) + "' object cannot be converted to 'PyDateTime'");
  }
  Ref tz = getattr(obj, "tzinfo");
  if (tz.get() == Py_None) raise(PyExc_TypeError, "expected a datetime with non-None tzinfo");
  if (check(PyObject_RichCompareBool(tz.get(), m.utc, Py_EQ)) != 1) {
    raise(PyExc_ValueError, "expected datetime.timezone.utc");
  }
  return utc_fields_from_py(obj);
}

DateTime utc_fields_from_py(PyObject* obj) {
  const DatetimeModule& m = module();
  // The calendar fields are taken as they read: a zone that only compares
  // equal to UTC may still report another offset, and a subclass may change
  // what subtraction means, so no arithmetic on the object is trusted.
  int64_t f[kFields];
  for (size_t i = 0; i < kFields; ++i) f[i] = int_value(Ref::steal(PyObject_GetAttr(obj, m.fields[i])));
  const int64_t year = f[0], month = f[1], day = f[2], hour = f[3], minute = f[4], second = f[5], micros = f[6];
  // Only a subclass that overrides the fields can step outside a datetime's own ranges.
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || hour > 23 ||
      minute < 0 || minute > 59 || second < 0 || second > 59 || micros < 0 || micros > 999999) {
    raise(PyExc_ValueError, "datetime field out of range");
  }
  const int64_t days = days_from_civil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
  return DateTime::at(days * 86400 + hour * 3600 + minute * 60 + second, micros);
}

Ref datetime_to_py(const DateTime& t) {
  const DatetimeModule& m = module();
  const CivilDate d = t.date();
  const int64_t sod = t.second_of_day();
  if (d.year < 1 || d.year > 9999) {
    raise(PyExc_ValueError, "year " + std::to_string(d.year) + " is out of range");
  }
  // datetime(state, tzinfo) with the 10-byte state that pickles carry (year
  // high and low byte, month, day, hour, minute, second, microsecond in three
  // big-endian bytes): the interpreter must always read it back, and it is
  // about three times cheaper than passing seven integers.
  const auto year = static_cast<unsigned>(d.year);
  const auto micros = static_cast<uint32_t>(t.micros());
  const char state[10] = {static_cast<char>(year >> 8),         static_cast<char>(year & 0xFF),
                          static_cast<char>(d.month),           static_cast<char>(d.day),
                          static_cast<char>(sod / 3600),        static_cast<char>(sod / 60 % 60),
                          static_cast<char>(sod % 60),          static_cast<char>((micros >> 16) & 0xFF),
                          static_cast<char>((micros >> 8) & 0xFF), static_cast<char>(micros & 0xFF)};
  Ref bytes = Ref::steal(PyBytes_FromStringAndSize(state, sizeof state));
  Ref args = tuple_of({std::move(bytes), Ref::borrow(m.utc)});
  return call(m.datetime, args.get());
}

Ref timedelta_to_py(int64_t seconds) {
  const int64_t days = floor_div(seconds, 86400);
  const int64_t rest = floor_mod(seconds, 86400);
  return Ref::steal(PyObject_CallFunction(module().timedelta, "LL", static_cast<long long>(days),
                                          static_cast<long long>(rest)));
}

int64_t timedelta_seconds_from_py(PyObject* obj) {
  const DatetimeModule& m = module();
  if (check(PyObject_IsInstance(obj, m.timedelta)) == 0) {
    raise(PyExc_TypeError, "'" + type_qualname(obj) + "' object cannot be converted to 'PyDelta'");
  }
  return int_attr(obj, "days") * 86400 + int_attr(obj, "seconds");
}

}  // namespace pyext
