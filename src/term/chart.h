// A line chart drawn in braille dots: each character holds two dots across and
// four down, so a chart of w by h dots is ceil(w/2) characters by ceil(h/4) rows.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace mivra::term {

struct Point {
  float x, y;
};

inline constexpr std::uint32_t min_chart_width = 32;
inline constexpr std::uint32_t min_chart_height = 3;

// Panics when a chart of this size cannot be drawn (below 32 by 3 dots).
void check_chart_size(std::uint32_t width, std::uint32_t height);

// Draws the points as one line, each joined to the next, over the x range
// [x_start, x_end] and the y range of the finite points, with a dotted frame,
// a dotted line at 0 when the y range holds it, the top and bottom of the y
// range after the first and the last row, and a last line with the ends of the
// x range. A point whose x or y is NaN or infinite is a gap in the line; a
// flat y range is drawn in the middle, a single x position across the whole
// width. Every line ends in "\n". Checks the size first. `between` runs
// after every 65,536 points drawn and may throw to stop the drawing.
std::string line_chart(std::span<const Point> points, std::uint32_t width, std::uint32_t height,
                       float x_start, float x_end, void (*between)() = [] {});

}  // namespace mivra::term
