// Text tables for the terminal: cells of (possibly multi-line) text in a
// framed grid, laid out either at their natural width or for an exact width.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace mivra::term {

enum class Color : std::uint8_t { Default, Red, Green, White };

struct Cell {
  std::string text;  // "\n" separates the lines of a multi-line cell
  bool bold = false;
  Color color = Color::Default;
};

enum class Frame : std::uint8_t {
  Ascii,  // + - = | : survives any terminal and any file
  Box,    // box-drawing characters with dashed inner lines
};

// Which escape sequences a rendering may write.
struct Styling {
  bool bold = false;
  bool color = false;
};

struct Table {
  Frame frame = Frame::Ascii;
  std::vector<Cell> header;  // empty: no header row
  std::vector<std::vector<Cell>> rows;
};

// The table's text, one line per output line, each ending in "\n".
// Without a width every column is its longest text line plus one blank on
// each side. With a width the table is exactly that wide: narrow content is
// widened column by column, wide content is wrapped inside its cells (a table
// that cannot shrink to one character of text per column stays wider).
std::string render(const Table& table, std::optional<std::size_t> width, Styling styling);

// Terminal columns taken by UTF-8 text: one per code point.
std::size_t text_width(std::string_view text);

}  // namespace mivra::term
