// Oscillators built on exponential averages of the object's own: two averages
// of one input set against each other (macd, the percentage and absolute
// price oscillators, the volume oscillator), chains of averages (trix, the
// true strength index) and an average of a value derived from the bar (the
// force index).
#pragma once

#include <cstdint>
#include <optional>

#include "indicators/runtime/ctx.h"
#include "indicators/runtime/params.h"

namespace mivra::indicators {

struct Macd {
  static constexpr bool kReadsBuiltins = false;
  EmaState fast;
  EmaState slow;
  Series<double> src;
  double step(RuntimeCtx& rt, double src, IntOr<12> short_length, IntOr<26> long_length);
};

struct PriceOscillator {
  static constexpr bool kReadsBuiltins = false;
  EmaState fast;
  EmaState slow;
  Series<double> src;
  double step(RuntimeCtx& rt, double src, IntOr<12> short_length, IntOr<26> long_length);
};

struct AbsolutePriceOscillator {
  static constexpr bool kReadsBuiltins = false;
  EmaState smaller;
  EmaState larger;
  Series<double> src;
  double step(RuntimeCtx& rt, double src, IntOr<12> fast_length, IntOr<26> slow_length);
};

struct VolumeOscillator {
  static constexpr BuiltinReads kBuiltins{.whole = kVolume};  // averages the volume over the window
  EmaState fast;
  EmaState slow;
  double step(RuntimeCtx& rt, IntOr<5> short_length, IntOr<10> long_length);
};

struct Trix {
  static constexpr BuiltinReads kBuiltins{.shallow = kClose};
  EmaState ema3;
  EmaState ema2;
  EmaState ema1;
  Series<double> stage3 = Series<double>::bounded(2);  // the result is its change
  Series<double> stage2;
  Series<double> stage1;
  Series<double> log_close;
  double step(RuntimeCtx& rt, double src, IntOr<18> length);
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
  Series<double> src = Series<double>::bounded(2);  // read for its change only
  double step(RuntimeCtx& rt, double src, IntOr<25> long_length, IntOr<13> short_length);
};

struct ElderForceIndex {
  static constexpr BuiltinReads kBuiltins{.shallow = kClose | kVolume};
  EmaState ema;
  Series<double> force;
  double step(RuntimeCtx& rt, IntOr<13> length);
};

}  // namespace mivra::indicators
