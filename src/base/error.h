// The errors of native code. Two shapes only:
//
// - `Panic`: a broken precondition (a conflicting borrow, a bar that must have
//   an open time, ...). It carries the exact message the user sees; the
//   Python faces raise it as the panic exception.
// - A few typed errors for failures a caller is expected to handle. Each maps
//   to one Python exception class; the binding layer does the mapping after
//   the body that threw has unwound, so every lock it held is released first.
//
// Native code throws nothing else: a standard-library exception reaching the
// binding layer is a bug there, not a message for the user.
#pragma once

#include <exception>
#include <string>
#include <utility>

namespace base {

// A failure with the exact text the user sees.
class Message : public std::exception {
 public:
  explicit Message(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }
  const std::string& message() const noexcept { return message_; }

 private:
  std::string message_;
};

class Panic : public Message {
 public:
  using Message::Message;
};

[[noreturn]] inline void panic(std::string message) { throw Panic(std::move(message)); }

// The common root of the typed errors; never thrown itself.
class Error : public Message {
 public:
  using Message::Message;
};

// A value the operation cannot take (raised as ValueError).
class ValueError : public Error {
 public:
  using Error::Error;
};

// A result or a bound outside what the system can represent (OverflowError).
class RangeError : public Error {
 public:
  using Error::Error;
};

// A position outside a list (IndexError).
class IndexError : public Error {
 public:
  using Error::Error;
};

}  // namespace base
