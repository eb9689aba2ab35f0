// Ohlcv.sort and Ohlcv.resample: the Python face of core/resample.h.
#include "core/ohlcv_py.h"
#include "core/resample.h"
#include "core/timeframe_py.h"
#include "pyext/args.h"

namespace mivra {

PyObject* ohlcv_sort(PyObject* self, const pyext::BoundArgs& a) {
  const bool ascending = a.get<bool>(0);
  pyext::BorrowMut<OhlcvClass> list(self);
  {
    auto bars = list->write();
    ohlcv_sort_by_open_time(bars->bars, ascending);
  }
  return pyext::Ref::none().release();
}

PyObject* ohlcv_resample(PyObject* self, const pyext::BoundArgs& a) {
  const Timeframe timeframe = pyext::value_of<TimeframeClass>(a, 0);
  const bool align_utc = a.get<bool>(1);
  const ArcOhlcv source = *pyext::Borrow<OhlcvClass>(self);
  std::vector<OhlcvBar> bars;
  {
    // The typed errors thrown under the read lock become Python exceptions
    // in `guard`, after unwinding has released the lock: raising builds
    // Python objects.
    auto guard = source.read();
    bars = resample_bars(guard->bars, timeframe, align_utc);
  }
  ArcOhlcv result = arc_ohlcv_new(std::move(bars));
  arc_ohlcv_set_timeframe(result, timeframe);
  return PyOhlcv::make(std::move(result)).release();
}

}  // namespace mivra
