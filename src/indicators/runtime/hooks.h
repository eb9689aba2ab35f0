// What the bar loop needs of an attached backtest: its two per-bar steps.
// No indicator constructor attaches one, so from Python the loop never calls
// them; the handle stays so that native callers can drive a backtest and an
// indicator in one pass.
#pragma once

#include <memory>

namespace mivra::indicators {

class BacktestHooks {
 public:
  virtual ~BacktestHooks() = default;
  // Called with the cursor already on the bar; each takes the backtest
  // exclusively for the length of the call.
  virtual void on_bar_open() = 0;
  virtual void on_bar_close() = 0;
};

using BacktestHandle = std::shared_ptr<BacktestHooks>;

inline void on_bar_open(const BacktestHandle& b) { b->on_bar_open(); }
inline void on_bar_close(const BacktestHandle& b) { b->on_bar_close(); }

}  // namespace mivra::indicators
