#include "pyext/datetime.h"

#include <cinttypes>
#include <cstdio>

#include "pyext/convert.h"

namespace pyext {
namespace {

struct DatetimeModule {
  PyObject* datetime = nullptr;
  PyObject* timedelta = nullptr;
  PyObject* utc = nullptr;
  PyObject* epoch = nullptr;
};

const DatetimeModule& module() {
  // Filled once under the interpreter lock; the objects live for the process.
  static DatetimeModule m;
  if (m.epoch == nullptr) {
    Ref mod = import("datetime");
    Ref dt = getattr(mod.get(), "datetime");
    Ref td = getattr(mod.get(), "timedelta");
    Ref tz = getattr(mod.get(), "timezone");
    Ref utc = getattr(tz.get(), "utc");
    Ref epoch = Ref::steal(PyObject_CallFunction(dt.get(), "iiiiiiiO", 1970, 1, 1, 0, 0, 0, 0, utc.get()));
    m.datetime = dt.release();
    m.timedelta = td.release();
    m.utc = utc.release();
    m.epoch = epoch.release();
  }
  return m;
}

int64_t int_attr(PyObject* obj, const char* name) {
  Ref v = getattr(obj, name);
  long long r = PyLong_AsLongLong(v.get());
  if (r == -1 && PyErr_Occurred()) rethrow_current();
  return r;
}

}  // namespace

PyObject* datetime_type() { return module().datetime; }
PyObject* timedelta_type() { return module().timedelta; }
PyObject* utc() { return module().utc; }

std::string datetime_debug(const DateTime& t) {
  const CivilDate d = t.date();
  const int64_t sod = t.second_of_day();
  char buf[64];
  int n = 0;
  if (d.year >= 0 && d.year <= 9999) {
    n = std::snprintf(buf, sizeof buf, "%04" PRId64, d.year);
  } else {
    n = std::snprintf(buf, sizeof buf, "%+05" PRId64, d.year);
  }
  n += std::snprintf(buf + n, sizeof buf - n, "-%02u-%02uT%02d:%02d:%02d", d.month, d.day,
                     static_cast<int>(sod / 3600), static_cast<int>(sod / 60 % 60),
                     static_cast<int>(sod % 60));
  const int64_t micros = t.micros();
  if (micros != 0) {
    if (micros % 1000 == 0) {
      n += std::snprintf(buf + n, sizeof buf - n, ".%03d", static_cast<int>(micros / 1000));
    } else {
      n += std::snprintf(buf + n, sizeof buf - n, ".%06d", static_cast<int>(micros));
    }
  }
  buf[n++] = 'Z';
  return std::string(buf, static_cast<size_t>(n));
}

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
  // With a zone equal to UTC the offset is zero, so the span since the epoch
  // carries exactly the calendar fields.
  Ref span = Ref::steal(PyNumber_Subtract(obj, m.epoch));
  const int64_t days = int_attr(span.get(), "days");
  const int64_t secs = int_attr(span.get(), "seconds");
  const int64_t micros = int_attr(span.get(), "microseconds");
  return DateTime::at(days * 86400 + secs, micros);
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
