#include "term/table.h"

#include <algorithm>
#include <numeric>
#include <string_view>

namespace mivra::term {

namespace {

// One horizontal rule: left end, column junction, right end, fill.
struct Rule {
  std::string_view left, junction, right, fill;
};

struct FrameChars {
  Rule top, under_header, between_rows, bottom;
  std::string_view outer, inner;  // vertical lines of a text line
};

const FrameChars& chars_of(Frame frame) {
  static const FrameChars ascii{
      {"+", "+", "+", "-"}, {"+", "=", "+", "="}, {"|", "+", "|", "-"}, {"+", "+", "+", "-"},
      "|", "|"};
  static const FrameChars box{
      {"┌", "┬", "┐", "─"}, {"├", "┼", "┤", "╌"}, {"├", "┼", "┤", "╌"}, {"└", "┴", "┘", "─"},
      "│", "┆"};
  return frame == Frame::Ascii ? ascii : box;
}

bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Byte offset of the code point with index `n` (the size when there are fewer).
std::size_t offset_of(std::string_view text, std::size_t n) {
  std::size_t i = 0;
  for (; i < text.size(); ++i) {
    if (!is_continuation(text[i])) {
      if (n == 0) return i;
      --n;
    }
  }
  return text.size();
}

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  for (;;) {
    const auto nl = text.find('\n');
    lines.push_back(text.substr(0, nl));
    if (nl == std::string_view::npos) return lines;
    text.remove_prefix(nl + 1);
  }
}

// Breaks one line into pieces of at most `width` columns, at the last blank
// that lets a piece fit, or inside a word that is longer than the width.
void wrap_into(std::string_view line, std::size_t width, std::vector<std::string_view>& out) {
  width = std::max<std::size_t>(width, 1);
  while (text_width(line) > width) {
    const std::size_t cut = offset_of(line, width);  // the first code point that does not fit
    std::size_t blank = line.rfind(' ', cut);
    std::size_t end = blank, next = blank + 1;
    if (blank == std::string_view::npos || blank == 0) end = next = cut;
    while (end > 0 && line[end - 1] == ' ') --end;  // no blanks at the break
    if (end == 0) end = next = cut;
    out.push_back(line.substr(0, end));
    line.remove_prefix(next);
    while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
  }
  out.push_back(line);
}

// Content widths (without the two blanks) for a table that must fit `budget`
// columns of text: every column keeps its natural width up to a common cap,
// the widest ones are cut to the cap, and what is left goes to the cut
// columns from the left. A column keeps its longest word whole when all the
// columns can, and never drops below one character.
std::vector<std::size_t> shrink(const std::vector<std::size_t>& natural,
                                const std::vector<std::size_t>& longest_word, std::size_t budget) {
  const bool words_fit =
      std::accumulate(longest_word.begin(), longest_word.end(), std::size_t{0}) <= budget;
  auto width_at = [&](std::size_t i, std::size_t cap) {
    const std::size_t floor = words_fit ? std::max<std::size_t>(longest_word[i], 1) : 1;
    return std::max(floor, std::min(natural[i], cap));
  };
  auto sum_at = [&](std::size_t cap) {
    std::size_t sum = 0;
    for (std::size_t i = 0; i < natural.size(); ++i) sum += width_at(i, cap);
    return sum;
  };
  std::size_t lo = 1, hi = *std::max_element(natural.begin(), natural.end());
  while (lo < hi) {  // the largest cap whose sum fits (1 when nothing fits)
    const std::size_t mid = lo + (hi - lo + 1) / 2;
    if (sum_at(mid) <= budget) lo = mid; else hi = mid - 1;
  }
  std::vector<std::size_t> widths(natural.size());
  std::size_t used = 0;
  for (std::size_t i = 0; i < natural.size(); ++i) used += widths[i] = width_at(i, lo);
  for (std::size_t i = 0; i < natural.size() && used < budget; ++i) {
    if (natural[i] > widths[i]) { ++widths[i]; ++used; }
  }
  return widths;
}

std::string_view color_code(Color color) {
  switch (color) {
    case Color::Red: return "\x1b[31m";
    case Color::Green: return "\x1b[32m";
    case Color::White: return "\x1b[37m";
    case Color::Default: break;
  }
  return {};
}

void append_rule(std::string& out, const Rule& rule, const std::vector<std::size_t>& widths) {
  out += rule.left;
  for (std::size_t c = 0; c < widths.size(); ++c) {
    if (c > 0) out += rule.junction;
    for (std::size_t i = 0; i < widths[c] + 2; ++i) out += rule.fill;
  }
  out += rule.right;
  out += '\n';
}

struct LaidCell {
  const Cell* cell;
  std::vector<std::string_view> lines;
};

}  // namespace

std::size_t text_width(std::string_view text) {
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(),
                                                [](char c) { return !is_continuation(c); }));
}

std::string render(const Table& table, std::optional<std::size_t> width, Styling styling) {
  std::vector<const std::vector<Cell>*> grid;
  if (!table.header.empty()) grid.push_back(&table.header);
  for (const auto& row : table.rows) grid.push_back(&row);
  std::size_t ncols = 0;
  for (const auto* row : grid) ncols = std::max(ncols, row->size());
  if (ncols == 0) return {};

  static const Cell empty_cell;
  std::vector<std::vector<LaidCell>> laid(grid.size(), std::vector<LaidCell>(ncols));
  std::vector<std::size_t> widths(ncols, 0), longest_word(ncols, 0);
  for (std::size_t r = 0; r < grid.size(); ++r) {
    for (std::size_t c = 0; c < ncols; ++c) {
      const Cell& cell = c < grid[r]->size() ? (*grid[r])[c] : empty_cell;
      laid[r][c] = {&cell, split_lines(cell.text)};
      for (auto line : laid[r][c].lines) {
        widths[c] = std::max(widths[c], text_width(line));
        for (std::size_t at = 0; at < line.size();) {
          const std::size_t end = std::min(line.find(' ', at), line.size());
          longest_word[c] = std::max(longest_word[c], text_width(line.substr(at, end - at)));
          at = end + 1;
        }
      }
    }
  }

  if (width) {
    const std::size_t frame = ncols + 1 + 2 * ncols;  // borders and the blanks around the text
    const std::size_t budget = *width > frame ? *width - frame : 0;
    const std::size_t natural = std::accumulate(widths.begin(), widths.end(), std::size_t{0});
    if (natural <= budget) {
      const std::size_t extra = budget - natural;
      for (std::size_t c = 0; c < ncols; ++c) widths[c] += extra / ncols + (c < extra % ncols ? 1 : 0);
    } else {
      widths = shrink(widths, longest_word, budget);
      for (auto& row : laid) {
        for (std::size_t c = 0; c < ncols; ++c) {
          std::vector<std::string_view> wrapped;
          for (auto line : row[c].lines) wrap_into(line, widths[c], wrapped);
          row[c].lines = std::move(wrapped);
        }
      }
    }
  }

  const FrameChars& fc = chars_of(table.frame);
  std::string out;
  append_rule(out, fc.top, widths);
  for (std::size_t r = 0; r < laid.size(); ++r) {
    if (r > 0) {
      const bool after_header = r == 1 && !table.header.empty();
      append_rule(out, after_header ? fc.under_header : fc.between_rows, widths);
    }
    std::size_t height = 0;
    for (const auto& cell : laid[r]) height = std::max(height, cell.lines.size());
    for (std::size_t l = 0; l < height; ++l) {
      out += fc.outer;
      for (std::size_t c = 0; c < ncols; ++c) {
        if (c > 0) out += fc.inner;
        const LaidCell& cell = laid[r][c];
        const std::string_view text = l < cell.lines.size() ? cell.lines[l] : std::string_view{};
        std::string_view color = styling.color ? color_code(cell.cell->color) : std::string_view{};
        const bool bold = styling.bold && cell.cell->bold;
        const bool styled = !text.empty() && (bold || !color.empty());
        out += ' ';
        if (styled) {
          if (bold) out += "\x1b[1m";
          out += color;
        }
        out += text;
        if (styled) out += "\x1b[0m";
        out.append(widths[c] - text_width(text) + 1, ' ');
      }
      out += fc.outer;
      out += '\n';
    }
  }
  append_rule(out, fc.bottom, widths);
  return out;
}

}  // namespace mivra::term
