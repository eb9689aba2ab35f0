// Python class Signal and its dict form.
#pragma once

#include "backtest/signal.h"
#include "pyext/class.h"

namespace mivra {

struct SignalClass : pyext::ClassTag {
  using Value = Signal;
  static constexpr const char* name = "Signal";
  static void define(pyext::ClassSpec& desc);
  static void written() noexcept { count_signal_text_write(); }
};

using PySignal = pyext::Class<SignalClass>;

// {"kind": {"kind": name, "value": payload or []}, "id": ..., "comment": ...}.
pyext::Ref signal_to_dict(const Signal& signal);

// Reads any mapping in its own key order; every refusal is a ValueError with
// the dict reader's text.
Signal signal_from_dict(PyObject* obj);

}  // namespace mivra
