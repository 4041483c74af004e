// The end of a text file that someone may still be writing, and masking of the player's user
// name and personal folders in texts that leave the machine.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace quorvane {

inline constexpr std::size_t kGameExitLogTail = 6000;

// The last max_bytes bytes as UTF-8 with U+FFFD for broken sequences; "" when unreadable.
// Never reads more than max_bytes, however much the file grows meanwhile.
std::string read_text_tail(const std::filesystem::path& path, std::size_t max_bytes);
// Personal folders become "%NAME%" (also written with "/"), user names "<user>".
std::string redact_user_paths(std::string_view text);

}  // namespace quorvane
