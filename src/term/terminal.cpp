/*
 * Answers questions about the process's terminal with POSIX calls: whether standard output is one,
 * its column count and whether colours are wanted. It also writes to standard output until every
 * byte is out. The column count tries the window size of /dev/tty first and falls back to running
 * tput.
 */
#include "term/terminal.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace mivra::term {

bool stdout_is_terminal() { return ::isatty(STDOUT_FILENO) == 1; }

namespace {

std::optional<std::size_t> tty_window_columns() {
  // /dev/tty reaches the controlling terminal even when standard output is redirected.
  const int fd = ::open("/dev/tty", O_RDONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  winsize ws{};
  // A zero column count is treated as unknown.
  const bool ok = ::ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0;
  ::close(fd);
  if (!ok) return std::nullopt;
  return std::size_t{ws.ws_col};
}

std::optional<std::size_t> tput_columns() {
  FILE* pipe = ::popen("tput cols 2>/dev/null", "r");
  if (!pipe) return std::nullopt;
  char buf[32] = {};
  const bool read = std::fgets(buf, sizeof buf, pipe) != nullptr;
  const int status = ::pclose(pipe);
  // A failed read or a nonzero exit of tput gives nothing.
  if (!read || status != 0) return std::nullopt;
  char* end = nullptr;
  const long cols = std::strtol(buf, &end, 10);
  if (end == buf || cols <= 0) return std::nullopt;
  return static_cast<std::size_t>(cols);
}

}  // namespace

std::optional<std::size_t> terminal_columns() {
  if (auto cols = tty_window_columns()) return cols;
  return tput_columns();
}

bool colors_wanted() {
  const char* no_color = std::getenv("NO_COLOR");
  return no_color == nullptr || *no_color == '\0';
}

void write_stdout(std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(STDOUT_FILENO, text.data(), text.size());
    // An interrupted write is retried and any other error drops the rest; a short write continues
    // after the bytes already written.
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace mivra::term
