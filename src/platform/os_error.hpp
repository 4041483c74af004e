// Operating-system error texts: the system's message followed by " (os error N)".
#pragma once

#include <cerrno>
#include <string>
#include <system_error>

namespace quorvane {

inline std::string os_error_text(int code) {
  return std::system_category().message(code) + " (os error " + std::to_string(code) + ")";
}

inline std::string os_error_text(const std::error_code& ec) { return os_error_text(ec.value()); }

inline std::string last_os_error_text() { return os_error_text(errno); }

}  // namespace quorvane
