#include "backtest/backtest.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <memory>

#include "backtest/metrics.h"
#include "core/metrics.h"

namespace mivra {

SignalKeyError::SignalKeyError(uint64_t key, uint64_t bar_index)
    : base::ValueError("signal_dict key " + std::to_string(key) +
                       " is for a bar the cursor has already reached (bar_index " + std::to_string(bar_index) +
                       ")") {}

const std::string* SignalCopies::text_of(const Signal& s) {
  const std::string& id = *s.id;
  if (id.size() <= kInlineChars) return &ids_.emplace_back(id);
  // Python code that ran since the object was last seen (a key's __index__,
  // a signal handler) may have set its id: compare once after any such set.
  const uint64_t writes = signal_text_writes();
  if (by_object_.empty()) by_object_.reserve(items_);
  auto [entry, added] = by_object_.try_emplace(&s, Copy{nullptr, writes});
  Copy& copy = entry->second;
  if (added || (copy.writes != writes && *copy.text != id)) copy.text = &ids_.emplace_back(id);
  copy.writes = writes;
  return copy.text;
}

void SignalSequence::keep_flat() {
  // The items so far: up to the last run's first one (which add() appends).
  items_.reserve(static_cast<size_t>(count_));
  items_.resize(runs_.empty() ? 0 : static_cast<size_t>(runs_.back().first));
  fill(0, items_);
  if (!runs_.empty()) items_.push_back(runs_.back().item);
  runs_ = {};
  flat_ = true;
  next_run_ = 0;
  current_ = {};
}

void SignalSequence::fill(uint64_t first, std::span<SignalItem> out) {
  if (flat_) {
    std::copy_n(items_.begin() + static_cast<ptrdiff_t>(first), out.size(), out.begin());
    return;
  }
  for (size_t k = 0; k < out.size();) {
    while (next_run_ < runs_.size() && runs_[next_run_].first <= first + k) current_ = runs_[next_run_++].item;
    const size_t end = next_run_ < runs_.size()
                           ? static_cast<size_t>(std::min<uint64_t>(runs_[next_run_].first - first, out.size()))
                           : out.size();
    std::fill(out.begin() + static_cast<ptrdiff_t>(k), out.begin() + static_cast<ptrdiff_t>(end), current_);
    k = end;
  }
}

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

std::pair<OhlcvBar, uint64_t> Backtest::bar_at_cursor() const {
  auto c = ctx.read();
  return {c->bar(), c->bar_index};
}

double Backtest::close_price(const OhlcvBar& bar) const noexcept {
  return std::isnan(bar.close) ? kNaN : round_to_min_tick(bar.close, min_tick);
}

void Backtest::update_price(double close) noexcept {
  // A missing close is no price of 0: the last close seen stays current.
  if (!std::isnan(close)) current_price = close;
}

void Backtest::open_step(const OhlcvBar& bar, double close, uint64_t bar_index) {
  update_price(close);
  append(equity_list, kNaN);
  append(net_equity_list, kNaN);
  if (!process_orders_on_close) process_orders(bar, bar_index);
}

void Backtest::close_step(const OhlcvBar& bar, uint64_t bar_index) {
  update_price(close_price(bar));
  if (process_orders_on_close) process_orders(bar, bar_index);
}

// Both read the bar before changing anything, so a cursor without a bar
// fails with the state as it was.
void Backtest::on_bar_open() {
  const auto [bar, bar_index] = bar_at_cursor();
  open_step(bar, close_price(bar), bar_index);
}

void Backtest::on_bar_close() {
  const auto [bar, bar_index] = bar_at_cursor();
  close_step(bar, bar_index);
}

void check_signal_size(const Signal& s, double qty_scale) {
  if (!s.has_payload()) return;
  if (!std::isfinite(s.value)) throw SignalSizeError();
  if (s.kind == SignalKind::Size && !std::isfinite(round_contracts(s.value, qty_scale))) throw SignalSizeError();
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
  // Tagged with the bar's number, written straight into the tag.
  char digits[20];
  const auto end = std::to_chars(digits, digits + sizeof digits, bar_index).ptr;
  return OrderConfig{size, FillText(std::string_view(digits, static_cast<size_t>(end - digits)))};
}

void Backtest::signal(const Signal& s) {
  check_signal_size(s, order_book.qty_scale);
  signal_at(SignalItem::of(s), ctx.read()->bar_index);
}

void Backtest::signal_at(const SignalItem& s, uint64_t bar_index) {
  if (repeated(s)) return;
  std::optional<OrderConfig> request;
  switch (s.kind()) {
    case SignalKind::Size:
      request = OrderConfig{s.value(), FillText()};
      break;
    case SignalKind::EquityPct:
      request = equity_pct_order(s.value(), bar_index);
      break;
    case SignalKind::Hold:
      break;
    case SignalKind::CloseAll:
      last_equity_pct = 0.0;
      request = OrderConfig{-position_size, FillText()};
      break;
  }
  if (request && s.id() != nullptr) request->tag = FillText(std::string_view(*s.id()));
  if (debug) trace(bar_index, request);
  if (request) order_book.accept(std::move(*request));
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


namespace {

// Asks for the cache lines of the next `count` elements past the end of a
// list (within its capacity) ahead of their stores. Fresh memory is not in
// the cache: without this, each store to a new line waits for it in turn.
template <class T>
void prefetch_for_write(const List<T>& list, size_t count) {
  const char* from = reinterpret_cast<const char*>(list.data() + list.size());
  const char* to = reinterpret_cast<const char*>(list.data() + std::min(list.size() + count, list.capacity()));
  for (const char* p = from; p < to; p += 64) __builtin_prefetch(p, 1);
}

}  // namespace

void Backtest::mark_quiet_bars(const double* closes, size_t n) {
  // The steps of these bars fill nothing and add no order: only the price
  // and the marks move. The same marking as n open steps, with the price
  // and the open profit held in registers; the trades keep the last bar's
  // marks, stored once at the end.
  reserve_more(equity_list, n);
  reserve_more(net_equity_list, n);
  const double net = initial_capital + net_profit;
  double price = current_price;
  double open = open_profit;
  size_t unpriced = unpriced_trades;
  for (size_t k = 0; k < n; ++k) {
    if (!std::isnan(closes[k])) {
      price = closes[k];
      unpriced = 0;
    }
    open = marked_open_profit<false>(price, unpriced, open);
    equity_list.push_back(net + open);
    net_equity_list.push_back(net);
  }
  current_price = price;
  unpriced_trades = unpriced;
  open_profit = marked_open_profit<true>(price, unpriced, open);
}

bool Backtest::quiet(const SignalItem& item) const noexcept {
  return !item.present() || repeated(item);
}

template <class Items>
void Backtest::drive(uint64_t max_bars, const BetweenWindows& between, Items&& items) {
  // The equity lists are all that a bar step appends to.
  reserve_more(equity_list, max_bars);
  reserve_more(net_equity_list, max_bars);
  // A window of bars at a time: their items, and their rounded closes worked
  // out ahead in one pass (each is a long chain of dependent operations,
  // which the bar steps would otherwise wait on one bar at a time). Held on
  // the heap, not the stack: the check between two windows runs signal
  // handlers, which may call a driver again, nesting as deep as Python's
  // recursion limit lets them, and a frame that keeps kilobytes across the
  // check would run out of C stack first.
  struct Scratch {
    std::array<SignalItem, BarWindow::kSize> items;
    std::array<double, BarWindow::kSize> closes;
  };
  const auto scratch = std::make_unique<Scratch>();
  auto& window_items = scratch->items;
  auto& closes = scratch->closes;
  pump_bars(ctx, between, [&](const BarWindow& window) {
    const uint64_t first = window.first();
    const size_t want = window.size();
    const size_t held = items(first, std::span<SignalItem>(window_items.data(), want));
    const OhlcvBar* bars = window.data();
    const OhlcvBar* end = window.list_end();
    for (size_t k = 0; k < held; ++k) {
      if (bars + k + 48 < end) __builtin_prefetch(bars + k + 48);
      closes[k] = close_price(bars[k]);
    }
    prefetch_for_write(equity_list, held);
    prefetch_for_write(net_equity_list, held);
    for (size_t k = 0; k < held;) {
      // Most bars neither fill an order nor make one: those are marked in
      // one pass (a broken trade, which the marking refuses, takes the
      // general step below).
      if (!process_orders_on_close && order_book.queue.empty() &&
          std::all_of(open_trades.begin(), open_trades.end(), [](const Trade& t) { return t.is_active(); })) {
        // Items mostly repeat the one before: each is looked at once.
        size_t quiet_end = k;
        SignalItem last_quiet;  // no signal: quiet
        while (quiet_end < held && (window_items[quiet_end].same(last_quiet) || quiet(window_items[quiet_end]))) {
          last_quiet = window_items[quiet_end++];
        }
        if (quiet_end > k) {
          mark_quiet_bars(closes.data() + k, quiet_end - k);
          window.move_to(quiet_end - 1);
          k = quiet_end;
          continue;
        }
      }
      const uint64_t i = first + k;
      // A failing step leaves the cursor on this bar.
      window.move_to(k);
      open_step(window[k], closes[k], i);
      if (!quiet(window_items[k])) signal_at(window_items[k], i);
      // The close step of the same bar: current_price is the one the open
      // step has just refreshed.
      if (process_orders_on_close) process_orders(window[k], i);
      ++k;
    }
    return held == want;  // fewer: the items ran out
  });
}

uint64_t Backtest::bars_ahead() const { return ctx.read()->bars_ahead(); }

void Backtest::signal_list(SignalSequence& signals, const BetweenWindows& between) {
  const uint64_t count = signals.size();
  uint64_t done = 0;  // items handed out
  drive(std::min<uint64_t>(count, bars_ahead()), between, [&](uint64_t, std::span<SignalItem> out) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(out.size(), count - done));
    if (n > 0) signals.fill(done, out.first(n));
    done += n;
    return n;
  });
}

void Backtest::signal_dict(std::span<const std::pair<uint64_t, SignalItem>> by_bar, const BetweenWindows& between) {
  {
    auto c = ctx.read();
    if (!by_bar.empty() && c->is_initialized && by_bar.front().first <= c->bar_index) {
      throw SignalKeyError(by_bar.front().first, c->bar_index);
    }
  }
  auto next = by_bar.begin();
  drive(bars_ahead(), between, [&](uint64_t first, std::span<SignalItem> out) {
    for (size_t k = 0; k < out.size(); ++k) {
      const uint64_t bar = first + k;
      while (next != by_bar.end() && next->first < bar) ++next;
      out[k] = next != by_bar.end() && next->first == bar ? next->second : SignalItem();
    }
    return out.size();
  });
}

void Backtest::skip(const CtxSkip& target, const BetweenWindows& between) {
  const std::optional<uint64_t> last = ctx.read()->skip_target(target);
  if (!last) return;
  drive(bars_ahead(), between, [&](uint64_t first, std::span<SignalItem> out) {
    const size_t n = first > *last ? 0 : static_cast<size_t>(std::min<uint64_t>(out.size(), *last - first + 1));
    std::fill_n(out.begin(), n, SignalItem{});
    return n;
  });
}

std::optional<uint64_t> Backtest::step_open() {
  const std::optional<uint64_t> moved = ctx.write()->next();
  if (moved) on_bar_open();
  return moved;
}

std::vector<double> Backtest::returns() const {
  std::vector<double> out;
  metrics::returns_from_equity(equity_list, out);
  return out;
}

std::vector<double> Backtest::closed_pnl() const {
  std::vector<double> out;
  out.reserve(closed_trades.size());
  for (const Trade& t : closed_trades) out.push_back(t.pnl);
  return out;
}

double Backtest::sharpe_ratio() const {
  return metrics::sharpe_ratio_from_returns(returns(), risk_free_rate) * annualization_factor;
}

double Backtest::sortino_ratio() const {
  return metrics::sortino_ratio_from_returns(returns(), risk_free_rate) * annualization_factor;
}

double Backtest::expectancy() const { return metrics::expectancy(closed_pnl()); }

}  // namespace mivra
