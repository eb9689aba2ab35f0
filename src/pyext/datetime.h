// The bridge between the native UTC date-times of base/datetime.h and
// Python's datetime module.
//
// The datetime C API is not part of the limited API, so values cross the
// boundary through ordinary calls and attribute reads on the datetime types.
#pragma once

#include <Python.h>

#include <cstdint>

#include "base/datetime.h"
#include "pyext/ref.h"

namespace pyext {

// The native types live in base/; these names keep older code reading as before.
using base::CivilDate;
using base::civil_from_days;
using base::DateTime;
using base::datetime_debug;
using base::days_from_civil;
using base::floor_div;
using base::floor_mod;
using base::OptDateTime;

// ---- bridge to Python ----

// Converts an aware datetime whose tzinfo equals datetime.timezone.utc.
// TypeError for other objects and for a naive datetime, ValueError for another zone.
DateTime datetime_from_py(PyObject* obj);
// The calendar fields of a datetime already known to be in UTC, without the checks.
DateTime utc_fields_from_py(PyObject* obj);
// A timezone-aware datetime in datetime.timezone.utc.
Ref datetime_to_py(const DateTime& t);
// A datetime.timedelta of whole days and seconds.
Ref timedelta_to_py(int64_t seconds);
// Whole seconds of a datetime.timedelta (microseconds dropped); TypeError otherwise.
int64_t timedelta_seconds_from_py(PyObject* obj);

// The datetime types, imported once.
PyObject* datetime_type();
PyObject* timedelta_type();
PyObject* utc();

}  // namespace pyext
