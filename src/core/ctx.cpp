/*
 * Implements the out-of-line cursor moves of Ctx and the making of a new cursor state; next and
 * skip both go through move_to, so either one marks the cursor started.
 */
#include "core/ctx.h"

#include <string>

#include "base/error.h"

namespace mivra {

std::optional<uint64_t> Ctx::next() {
  const uint64_t candidate = next_index();
  // The test also covers an empty list, where candidate 0 is not below len 0.
  if (candidate >= len()) return std::nullopt;
  move_to(candidate);
  return candidate;
}

std::string Ctx::no_bar_message() const {
  return "Ctx has no bar at bar_index " + std::to_string(bar_index) + ": the bar list has " +
         std::to_string(ohlcv->len()) + " bars";
}

OhlcvBar Ctx::bar() const {
  std::optional<OhlcvBar> b = find_bar();
  if (!b) base::panic(no_bar_message());
  return *b;
}

std::optional<uint64_t> Ctx::skip_target(const CtxSkip& skip) const {
  const uint64_t count = ohlcv->len();
  // With no last bar to clamp to, skip leaves the cursor as it is.
  if (count == 0) return std::nullopt;
  const uint64_t last = count - 1;
  uint64_t raw = last;
  switch (skip.kind) {
    case CtxSkip::Kind::End:
      break;
    case CtxSkip::Kind::Bars:
      // A sum past the 64-bit range is past the last bar as well.
      if (__builtin_add_overflow(bar_index, skip.n, &raw)) raw = last;
      break;
    case CtxSkip::Kind::BarIndex:
      raw = skip.n;
      break;
    case CtxSkip::Kind::OpenTimeEq:
      raw = ohlcv->find_open_time_eq(skip.t).value_or(last);
      break;
    case CtxSkip::Kind::OpenTimeGeq:
      raw = ohlcv->find_open_time_geq(skip.t).value_or(last);
      break;
  }
  // Every kind is clamped to the last bar: with 4 bars, bar_index 2 and Bars(5), raw is 7 and the
  // target is 3.
  return raw < last ? raw : last;
}

void Ctx::skip(const CtxSkip& skip) {
  const std::optional<uint64_t> target = skip_target(skip);
  if (target) move_to(*target);
}

Ctx Ctx::copy() const { return Ctx{sym, ohlcv->clone_box(), bar_index, is_initialized}; }

NewCtx ctx_new(std::optional<ArcOhlcv> ohlcv, std::optional<Sym> sym) {
  // The reader is built from arc before arc moves into the result, so the state and the returned
  // handle see the same list.
  ArcOhlcv arc = ohlcv ? std::move(*ohlcv) : arc_ohlcv_new({});
  CtxHandle ctx = CtxHandle::make(Ctx{sym ? std::move(*sym) : Sym{}, make_shared_reader(arc), 0, false});
  return NewCtx{std::move(ctx), std::move(arc)};
}

}  // namespace mivra
