// Whole-file reads and replacing writes shared by the loader and pack installers.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace quorvane {

// The file's bytes; none when it cannot be read.
std::optional<std::string> read_file_bytes(const std::filesystem::path& path);

// Writes to a temporary file beside path and renames it into place, so a failed write leaves
// the old file whole. The error is the OS error's text.
Result<> write_file_replacing(const std::filesystem::path& path, std::string_view bytes);

}  // namespace quorvane
