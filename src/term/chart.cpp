#include "term/chart.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <vector>

#include "base/error.h"
#include "term/number.h"

namespace mivra::term {

namespace {

class Canvas {
 public:
  Canvas(std::uint32_t width, std::uint32_t height)
      : width_(width), height_(height), cols_((width + 1) / 2), rows_((height + 3) / 4),
        cells_(std::size_t{cols_} * rows_, 0) {}

  void set(long long x, long long y) {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
    // Braille dot numbering: the left column holds bits 0, 1, 2 and 6 from the
    // top, the right column bits 3, 4, 5 and 7.
    static constexpr std::uint8_t bits[2][4] = {{0x01, 0x02, 0x04, 0x40}, {0x08, 0x10, 0x20, 0x80}};
    cells_[std::size_t(y / 4) * cols_ + std::size_t(x / 2)] |= bits[x % 2][y % 4];
  }

  // A straight segment between two dots, every dot on it set.
  void line(long long x0, long long y0, long long x1, long long y1) {
    const long long dx = std::llabs(x1 - x0), dy = -std::llabs(y1 - y0);
    const long long sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
    long long err = dx + dy;
    for (;;) {
      set(x0, y0);
      if (x0 == x1 && y0 == y1) return;
      const long long e2 = 2 * err;
      if (e2 >= dy) { err += dy; x0 += sx; }
      if (e2 <= dx) { err += dx; y0 += sy; }
    }
  }

  void dotted_row(long long y) {
    for (long long x = 0; x < width_; x += 3) set(x, y);
  }
  void dotted_column(long long x) {
    for (long long y = 0; y < height_; y += 3) set(x, y);
  }

  std::uint32_t rows() const { return rows_; }

  void append_row(std::string& out, std::uint32_t row) const {
    for (std::uint32_t c = 0; c < cols_; ++c) {
      const std::uint8_t b = cells_[std::size_t{row} * cols_ + c];
      // U+2800 + b in UTF-8; an empty position is the blank braille character.
      out += char(0xE2);
      out += char(0xA0 | (b >> 6));
      out += char(0x80 | (b & 0x3F));
    }
  }

 private:
  std::uint32_t width_, height_, cols_, rows_;
  std::vector<std::uint8_t> cells_;
};

bool finite(Point p) { return std::isfinite(p.x) && std::isfinite(p.y); }

}  // namespace

void check_chart_size(std::uint32_t width, std::uint32_t height) {
  if (width < min_chart_width || height < min_chart_height) {
    base::panic("chart size " + std::to_string(width) + " by " + std::to_string(height) +
                " is below the smallest chart of " + std::to_string(min_chart_width) + " by " +
                std::to_string(min_chart_height) + " dots");
  }
}

std::string line_chart(std::span<const Point> points, std::uint32_t width, std::uint32_t height,
                       float x_start, float x_end, void (*between)()) {
  check_chart_size(width, height);
  Canvas canvas(width, height);
  canvas.dotted_row(0);
  canvas.dotted_row(height - 1);
  canvas.dotted_column(0);
  canvas.dotted_column(width - 1);

  // The y range covers the finite points only, so a NaN or an infinity can
  // neither stretch it nor turn it into NaN.
  std::optional<float> y_low, y_high;
  for (const Point p : points) {
    if (!finite(p)) continue;
    y_low = y_low ? std::min(*y_low, p.y) : p.y;
    y_high = y_high ? std::max(*y_high, p.y) : p.y;
  }

  if (y_low) {
    // Scales in double: the difference of two finite floats always fits.
    const double lo = *y_low, hi = *y_high, x0 = x_start, x1 = x_end;
    const double last_x = width - 1, last_y = height - 1;
    const bool flat_x = !(x1 > x0);
    auto row_of = [&](double y) {
      return hi > lo ? std::llround((hi - y) / (hi - lo) * last_y) : std::llround(last_y / 2);
    };
    auto col_of = [&](double x) {
      // Kept next to the canvas so that a point outside the x range cannot
      // overflow the rounding; the canvas drops dots outside it.
      return std::llround(std::clamp((x - x0) / (x1 - x0) * last_x, -1.0, last_x + 1.0));
    };

    if (lo <= 0.0 && 0.0 <= hi) canvas.dotted_row(row_of(0.0));

    bool joined = false;  // whether the next finite point continues a piece
    long long prev_x = 0, prev_y = 0;
    std::size_t drawn = 0;
    for (const Point p : points) {
      if ((++drawn & 0xFFFF) == 0) between();
      if (!finite(p)) {
        joined = false;  // a gap: the next finite point starts a new piece
        continue;
      }
      const long long y = row_of(p.y);
      if (flat_x) {
        // No x span to scale over: the value is a level across the chart.
        canvas.line(0, y, width - 1, y);
        continue;
      }
      const long long x = col_of(p.x);
      if (joined) canvas.line(prev_x, prev_y, x, y);
      else canvas.set(x, y);
      joined = true;
      prev_x = x;
      prev_y = y;
    }
  }

  const std::string top = y_high ? fixed(*y_high, 1) : "NaN";
  const std::string bottom = y_low ? fixed(*y_low, 1) : "NaN";
  std::string out;
  for (std::uint32_t r = 0; r < canvas.rows(); ++r) {
    canvas.append_row(out, r);
    if (r == 0) out += ' ' + top;
    if (r + 1 == canvas.rows()) out += ' ' + bottom;
    out += '\n';
  }
  const std::string start = fixed(x_start, 1), end = fixed(x_end, 1);
  const std::size_t field = width / 2 > end.size() ? width / 2 - end.size() : 0;
  out += start;
  if (start.size() < field) out.append(field - start.size(), ' ');
  out += end;
  out += '\n';
  return out;
}

}  // namespace mivra::term
