// A text sealed to the current user in a file of its own (the session file).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.hpp"

namespace quorvane {

inline constexpr const char* kSealFailedText = "Не вдалося зашифрувати сесію (DPAPI)";

// Seals the text and puts it in place by rename (mode 0600); a failed write keeps the old file.
Result<> write_sealed(const std::filesystem::path& path, std::string_view text);
// The unsealed text when the file unseals to valid, non-empty UTF-8; never changes the file.
std::optional<std::string> read_sealed(const std::filesystem::path& path);

}  // namespace quorvane
