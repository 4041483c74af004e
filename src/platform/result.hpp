// Errors as values: a result or the user-facing text, and the programming-error exception.
#pragma once

#include <expected>
#include <stdexcept>
#include <string>

namespace quorvane {

template <class T = void>
using Result = std::expected<T, std::string>;

inline std::unexpected<std::string> fail(std::string text) { return std::unexpected(std::move(text)); }

// A broken invariant (state used before it exists, a poisoned lock). The pooled command
// runner turns it into the command's error text; anywhere else it ends the process with 101.
class ProgrammingError : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

}  // namespace quorvane
