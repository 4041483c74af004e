// The data directory, the launcher's executable, fixed folders, cleaned names and site paths, and
// safe manifest paths.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.hpp"

namespace quorvane {

namespace fs = std::filesystem;

fs::path data_dir();
std::optional<fs::path> portable_data_dir();
std::optional<fs::path> launcher_exe_path();
// Removes what a self-update leaves beside the executable: the old one it moved aside, and
// the new one's file when the update was killed before renaming it into place. Failures are
// ignored.
void remove_old_executable();
// The executable's path with its extension replaced by "old".
fs::path moved_aside_path(const fs::path& exe);
// The executable's path with ".update-new" added: where a self-update writes the new executable.
fs::path update_new_path(const fs::path& exe);
fs::path instance_dir(std::string_view name);
fs::path versions_dir();
fs::path assets_dir();
std::string sanitize_name(std::string_view text);
// Joins a manifest-relative path under base; refuses roots, drives, "." first and "..".
Result<fs::path> safe_join(const fs::path& base, std::string_view relative);
// Joins a name that must be exactly one file or folder (a version or id): safe_join, and no
// separator, drive colon, "." or "..".
Result<fs::path> safe_join_name(const fs::path& base, std::string_view name);
std::string site_path_chars_only(std::string_view text);

}  // namespace quorvane
