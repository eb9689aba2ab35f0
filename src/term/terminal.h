// What the process's terminal allows: its width, whether standard output is
// one, whether colours are wanted; and a direct write to standard output.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace mivra::term {

// True when file descriptor 1 is a terminal.
bool stdout_is_terminal();

// Columns of the controlling terminal: the window size of "/dev/tty", else
// what `tput cols` prints; nothing when neither gives a positive number.
std::optional<std::size_t> terminal_columns();

// False when the NO_COLOR convention asks for no colours (set and not empty).
bool colors_wanted();

// Writes all of `text` to file descriptor 1, past the interpreter's own
// buffered output object. A stream that cannot be written drops the rest.
void write_stdout(std::string_view text);

}  // namespace mivra::term
