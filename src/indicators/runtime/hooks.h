// What the bar loop needs of an attached backtest: its two per-bar steps,
// each run with the backtest held exclusively for the length of the call
// (a backtest already borrowed panics). No indicator constructor attaches a
// backtest, so from Python the loop never calls them; the handle stays so
// that native callers can drive a backtest and an indicator in one pass.
#pragma once

#include "backtest/backtest.h"

namespace mivra::indicators {

inline void on_bar_open(const BacktestHandle& b) { b.write()->on_bar_open(); }
inline void on_bar_close(const BacktestHandle& b) { b.write()->on_bar_close(); }

}  // namespace mivra::indicators
