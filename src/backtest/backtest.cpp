#include "backtest/backtest.h"

#include <unistd.h>

#include <cerrno>
#include <cmath>

#include "core/metrics.h"

namespace mivra {

double round_to_min_tick(double value, double min_tick) noexcept { return std::round(value / min_tick) * min_tick; }

double round_contracts(double size, double qty_scale) noexcept {
  return std::round(size * qty_scale + 2.220446049250313e-16) / qty_scale;
}

SignalKeyError::SignalKeyError(uint64_t key, uint64_t bar_index)
    : base::ValueError("signal_dict key " + std::to_string(key) + " is for a bar the cursor has already reached (bar_index " +
                       std::to_string(bar_index) + ")") {}

Backtest Backtest::create(CtxHandle ctx, double initial_capital, bool process_orders_on_close, bool debug,
                          std::optional<double> risk_free_rate, std::optional<double> annualization_factor) {
  Sym sym;
  Timeframe timeframe;
  {
    auto c = ctx.read();
    sym = c->sym;
    timeframe = c->timeframe();
  }
  if (std::isnan(sym.min_qty) || std::isnan(sym.min_tick)) {
    base::panic("Ctx Symbol is not suitable for backtesting, min_qty is NaN or min_tick is NaN");
  }
  // Every price is rounded to a multiple of min_tick: a step of zero or less,
  // or an infinite one, would turn every price into NaN.
  if (!(sym.min_tick > 0.0) || std::isinf(sym.min_tick)) {
    base::panic("Ctx Symbol is not suitable for backtesting, min_tick must be greater than 0.0");
  }
  double factor = annualization_factor.value_or(kNaN);
  if (std::isnan(factor)) factor = metrics::annualization_factor(timeframe, sym.kind.periods());
  const double qty_scale = sym.qty_scale();

  Backtest bt(std::move(ctx), OrderBook(qty_scale));
  bt.initial_capital = initial_capital;
  bt.process_orders_on_close = process_orders_on_close;
  bt.debug = debug;
  const double rate = risk_free_rate.value_or(0.0);
  bt.risk_free_rate = std::isnan(rate) ? 0.0 : rate;
  bt.annualization_factor = factor;
  bt.min_tick = sym.min_tick;
  bt.min_qty = sym.min_qty;
  return bt;
}

uint64_t Backtest::update_price() {
  OhlcvBar bar;
  uint64_t bar_index = 0;
  {
    auto c = ctx.read();
    bar = c->bar();  // throws before anything changes when there is no bar
    bar_index = c->bar_index;
  }
  // A missing close is no price of 0: the last close seen stays current.
  if (!std::isnan(bar.close)) current_price = round_to_min_tick(bar.close, min_tick);
  const double fill = process_orders_on_close ? bar.close : bar.open;
  order_book.fill_price = std::isnan(fill) ? kNaN : round_to_min_tick(fill, min_tick);
  return bar_index;
}

void Backtest::on_bar_open() {
  const uint64_t bar_index = update_price();
  equity_list.push_back(kNaN);
  net_equity_list.push_back(kNaN);
  if (!process_orders_on_close) process_orders(bar_index);
}

void Backtest::on_bar_close() {
  const uint64_t bar_index = update_price();
  if (process_orders_on_close) process_orders(bar_index);
}

void Backtest::check_signal(const Signal& s) const {
  if (!s.has_payload()) return;
  if (!std::isfinite(s.value)) throw SignalSizeError();
  if (s.kind == SignalKind::Size && !std::isfinite(round_contracts(s.value, order_book.qty_scale))) {
    throw SignalSizeError();
  }
}

std::optional<OrderConfig> Backtest::equity_pct_order(double equity_pct, uint64_t bar_index) {
  // Filling on close, the entries of the bar being built are still NaN
  // between its two steps: size against the equity as last marked instead.
  const double equity = process_orders_on_close ? marked_equity() : this->equity();
  if (!(equity > 0.0)) return std::nullopt;
  if (std::fabs(equity_pct - last_equity_pct) < 0.00001) return std::nullopt;
  const double sign = std::signbit(equity_pct) ? -1.0 : 1.0;
  const double target = sign * ((std::fabs(equity_pct) * equity) / current_price) - position_size;
  const double size = round_contracts(target, order_book.qty_scale);
  // No price seen yet (or a target beyond any finite size): no order, and
  // the repeat filter stays as it was so that the same signal trades later.
  if (size == 0.0 || !std::isfinite(size)) return std::nullopt;
  last_equity_pct = equity_pct;
  return OrderConfig{size, std::to_string(bar_index)};
}

void Backtest::signal(const Signal& s) {
  check_signal(s);
  const uint64_t bar_index = ctx.read()->bar_index;
  std::optional<OrderConfig> request;
  switch (s.kind) {
    case SignalKind::Size:
      request = OrderConfig{s.value, std::nullopt};
      break;
    case SignalKind::EquityPct:
      request = equity_pct_order(s.value, bar_index);
      break;
    case SignalKind::Hold:
      break;
    case SignalKind::CloseAll:
      last_equity_pct = 0.0;
      request = OrderConfig{-position_size, std::nullopt};
      break;
  }
  if (request && s.id) request->tag = *s.id;
  if (debug) trace(bar_index, request);
  if (request) order_book.accept(*request);
}

void Backtest::trace(uint64_t bar_index, const std::optional<OrderConfig>& request) const {
  // Straight to file descriptor 1: the trace bypasses the interpreter's
  // sys.stdout, as everything this library prints does.
  const std::string line = "[" + std::to_string(bar_index) + " -> signal]: " + order_request_debug(request) + "\n";
  const char* p = line.data();
  size_t left = line.size();
  while (left > 0) {
    const ssize_t n = ::write(STDOUT_FILENO, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;  // nowhere to write to: the trace is lost, the backtest goes on
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
}

void Backtest::bar_step(const Signal* s) {
  on_bar_open();
  if (s != nullptr) signal(*s);
  on_bar_close();
}

void Backtest::signal_list(std::span<const std::optional<Signal>> signals) {
  for (const std::optional<Signal>& item : signals) {
    if (!ctx.write()->next()) return;
    bar_step(item ? &*item : nullptr);
  }
}

void Backtest::signal_dict(std::span<const std::pair<uint64_t, Signal>> by_bar) {
  uint64_t first = 0;
  uint64_t count = 0;
  {
    auto c = ctx.read();
    first = c->is_initialized ? c->bar_index + 1 : 0;
    count = c->len();
    if (!by_bar.empty() && by_bar.front().first < first) throw SignalKeyError(by_bar.front().first, c->bar_index);
  }
  auto next = by_bar.begin();
  for (uint64_t bar = first; bar < count; ++bar) {
    const std::optional<uint64_t> moved = ctx.write()->next();
    if (!moved) return;
    while (next != by_bar.end() && next->first < *moved) ++next;
    bar_step(next != by_bar.end() && next->first == *moved ? &next->second : nullptr);
  }
}

void Backtest::skip(const CtxSkip& target) {
  const std::optional<uint64_t> last = ctx.read()->skip_target(target);
  if (!last) return;
  for (;;) {
    {
      auto c = ctx.read();
      const uint64_t next = c->is_initialized ? c->bar_index + 1 : 0;
      if (next > *last) return;
    }
    if (!ctx.write()->next()) return;
    bar_step(nullptr);
  }
}

std::optional<uint64_t> Backtest::step_open() {
  const std::optional<uint64_t> moved = ctx.write()->next();
  if (moved) on_bar_open();
  return moved;
}

}  // namespace mivra
