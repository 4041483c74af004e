/*
 * Both readers copy the value out of the environment; env_override returns it untrimmed, as
 * trimming merely decides whether it counts as set.
 */
#include "util/env.hpp"

#include <cstdlib>

#include "util/text.hpp"

namespace quorvane {

std::optional<std::string> env_text(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || !is_valid_utf8(value)) return std::nullopt;
  return std::string(value);
}

std::optional<std::string> env_override(const char* name) {
  auto value = env_text(name);
  if (!value || trim(*value).empty()) return std::nullopt;
  return value;
}

}  // namespace quorvane
