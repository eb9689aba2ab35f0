// Oscillators built on exponential averages of the object's own: two averages
// of one input set against each other (macd, the percentage and absolute
// price oscillators, the volume oscillator), chains of averages (trix, the
// true strength index) and an average of a value derived from the bar (the
// force index).
#pragma once

#include <cstdint>
#include <optional>

#include "indicators/runtime/ctx.h"

namespace mivra::indicators {

struct Macd {
  static constexpr bool kReadsBuiltins = false;
  EmaState fast;
  EmaState slow;
  Series<double> src;
  double step(RuntimeCtx& rt, double src, std::optional<int64_t> short_length, std::optional<int64_t> long_length);
};

struct PriceOscillator {
  static constexpr bool kReadsBuiltins = false;
  EmaState fast;
  EmaState slow;
  Series<double> src;
  double step(RuntimeCtx& rt, double src, std::optional<int64_t> short_length, std::optional<int64_t> long_length);
};

struct AbsolutePriceOscillator {
  static constexpr bool kReadsBuiltins = false;
  EmaState smaller;
  EmaState larger;
  Series<double> src;
  double step(RuntimeCtx& rt, double src, std::optional<int64_t> fast_length, std::optional<int64_t> slow_length);
};

struct VolumeOscillator {
  static constexpr BuiltinReads kBuiltins{.whole = kVolume};  // averages the volume over the window
  EmaState fast;
  EmaState slow;
  double step(RuntimeCtx& rt, std::optional<int64_t> short_length, std::optional<int64_t> long_length);
};

struct Trix {
  static constexpr BuiltinReads kBuiltins{.shallow = kClose};
  EmaState ema3;
  EmaState ema2;
  EmaState ema1;
  Series<double> stage3;
  Series<double> stage2;
  Series<double> stage1;
  Series<double> log_close;
  Series<double> src;  // accepted and kept, never read
  double step(RuntimeCtx& rt, double src, std::optional<int64_t> length);
};

struct TrueStrengthIndex {
  static constexpr bool kReadsBuiltins = false;
  EmaState num2;  // short length
  EmaState num1;  // long length
  EmaState den2;  // short length
  EmaState den1;  // long length
  Series<double> change;
  Series<double> num_stage1;
  Series<double> den_stage1;
  Series<double> abs_change;
  Series<double> src;
  double step(RuntimeCtx& rt, double src, std::optional<int64_t> long_length, std::optional<int64_t> short_length);
};

struct ElderForceIndex {
  static constexpr BuiltinReads kBuiltins{.shallow = kClose | kVolume};
  EmaState ema;
  Series<double> force;
  double step(RuntimeCtx& rt, std::optional<int64_t> length);
};

}  // namespace mivra::indicators
