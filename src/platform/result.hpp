// Errors as values: a result or the user-facing text, and the programming-error exception.
#pragma once

#include <expected>
#include <stdexcept>
#include <string>

namespace quorvane {

// A value or the user-facing text of why there is none. Dropping one would ignore a failure,
// so the compiler warns at every call whose result is left unread.
template <class T = void>
class [[nodiscard]] Result : public std::expected<T, std::string> {
 public:
  using Plain = std::expected<T, std::string>;
  using Plain::expected;

  // Without this, comparing two results would take the result on the right for a value.
  friend bool operator==(const Result& a, const Result& b) {
    return static_cast<const Plain&>(a) == static_cast<const Plain&>(b);
  }
};

inline std::unexpected<std::string> fail(std::string text) { return std::unexpected(std::move(text)); }

// A broken invariant (state used before it exists, a poisoned lock). The pooled command
// runner turns it into the command's error text; anywhere else it ends the process with 101.
class ProgrammingError : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

}  // namespace quorvane
