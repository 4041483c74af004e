// Errors as values: a result or the user-facing text, and the programming-error exception.
#pragma once

#include <concepts>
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
  using Plain::Plain;

  // Without this, comparing two results would take the result on the right for a value. Both
  // sides must be a Result already: a value or an unexpected is never converted into one, which
  // clang would find as good as std::expected's own comparisons.
  template <class Left, class Right>
    requires std::same_as<Left, Result> && std::same_as<Right, Result>
  friend bool operator==(const Left& a, const Right& b) {
    return static_cast<const Plain&>(a) == static_cast<const Plain&>(b);
  }
  // An exact match for a result against an error: std::expected's own needs the result turned
  // into its base, so clang finds its reversed value comparison as good.
  template <class E>
  friend bool operator==(const Result& a, const std::unexpected<E>& b) {
    return static_cast<const Plain&>(a) == b;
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
