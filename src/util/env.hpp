// Environment variables: a value as text, and an override that counts only when it says something.
#pragma once

#include <optional>
#include <string>

namespace quorvane {

// Reads an environment variable; none when undefined or not valid UTF-8.
std::optional<std::string> env_text(const char* name);
// An override counts as set when defined, valid UTF-8 and not blank after trimming.
std::optional<std::string> env_override(const char* name);

}  // namespace quorvane
