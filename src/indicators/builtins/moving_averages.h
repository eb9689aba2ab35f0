// The moving averages: simple, exponential, running, weighted (and its
// slice form), Hull, volume-weighted and the four-bar symmetric average.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "indicators/runtime/ctx.h"
#include "indicators/runtime/params.h"
#include "indicators/runtime/series.h"

namespace mivra::indicators {

inline constexpr int64_t kDefaultLength = 14;

// The weighted average of the last L values of `s`, the newest weighted
// L * L, the oldest L (weights L * (L - i)). NaN for L < 1, and when one of
// the last L values is NaN or missing.
double wma_of(const Series<double>& s, int64_t length);
// The same with a possibly missing length (NaN then).
double wma_slice(const Series<double>& s, std::optional<int64_t> length);
// The four-bar symmetric average of the newest values of `s`, weights 1 2 2 1.
double swma_of(const Series<double>& s);

struct Sma {
  static constexpr bool kReadsBuiltins = false;
  SumState sum;
  Series<double> src;
  double step(RuntimeCtx& rt, double x, IntOr<kDefaultLength> length);
};

struct Ema {
  static constexpr bool kReadsBuiltins = false;
  EmaState ema;
  AlphaOf<ema_alpha> alpha;
  Series<double> src;
  double step(RuntimeCtx& rt, double x, IntOr<kDefaultLength> length);
};

struct Rma {
  static constexpr bool kReadsBuiltins = false;
  EmaState rma;
  AlphaOf<rma_alpha> alpha;
  Series<double> src;
  double step(RuntimeCtx& rt, double x, IntOr<kDefaultLength> length);
};

struct Wma {
  static constexpr bool kReadsBuiltins = false;
  Series<double> src;
  double step(RuntimeCtx& rt, double x, IntOr<kDefaultLength> length);
};

struct Lwma {
  static constexpr bool kReadsBuiltins = false;
  Series<double> src;
  double step(RuntimeCtx& rt, double x, IntOr<kDefaultLength> length);
};

struct Hma {
  static constexpr bool kReadsBuiltins = false;
  Series<double> diff;
  Series<double> src;
  double step(RuntimeCtx& rt, double x, IntOr<kDefaultLength> length);
};

struct Vwma {
  static constexpr BuiltinReads kBuiltins{.whole = kVolume};  // summed over the window
  SumState src_volume_sum;
  SumState volume_sum;
  Series<double> src_volume;
  Series<double> src;
  double step(RuntimeCtx& rt, double x, IntOr<kDefaultLength> length);
};

struct Swma {
  static constexpr bool kReadsBuiltins = false;
  Series<double> src;
  double step(RuntimeCtx& rt, double x);
};

}  // namespace mivra::indicators
