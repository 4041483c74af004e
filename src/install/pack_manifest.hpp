// The build manifest of a server, kept as the parsed JSON value, with one reader per key that
// every installer shares, and the choice of the loader a launch installs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace quorvane {

// The object left after the API's "data" envelope is removed. Every key is optional; a value of
// another JSON type than the reader expects counts as absent, and so does an empty text.
using PackManifest = nlohmann::json;

// Generic member readers; a value that is not an object has no members.
// The member's text, empty or not.
std::optional<std::string> json_str(const nlohmann::json& object, std::string_view key);
// The member's text when it is a non-empty JSON text.
std::optional<std::string> json_nonempty_str(const nlohmann::json& object, std::string_view key);
// The member when it is a non-negative integer.
std::optional<std::uint64_t> json_unsigned(const nlohmann::json& object, std::string_view key);
// Only the JSON boolean true counts.
bool json_is_true(const nlohmann::json& object, std::string_view key);

// Java major version used when "javaVersion" is missing or unusable.
inline constexpr std::uint32_t kDefaultJavaMajor = 21;

// "loader" lower-cased (full Unicode), else "vanilla".
std::string manifest_loader(const PackManifest& manifest);
// "loaderVersion", else "".
std::string manifest_loader_version(const PackManifest& manifest);

struct ClientLoader {
  std::string loader;   // as written
  std::string version;  // as written
};
// "clientLoader" when both its "loader" and "version" are non-empty texts.
std::optional<ClientLoader> manifest_client_loader(const PackManifest& manifest);

// "files" and "optionalMods" as arrays; an empty array when absent or not arrays.
const nlohmann::json& manifest_files(const PackManifest& manifest);
const nlohmann::json& manifest_optional_mods(const PackManifest& manifest);

std::optional<std::string> manifest_install_dir_name(const PackManifest& manifest);
// "javaVersion": a text holding an unsigned 32-bit decimal number ("+" allowed), else 21.
std::uint32_t manifest_java_version(const PackManifest& manifest);
// The member of "java" named by this platform's key, of whatever JSON type; null when none.
const nlohmann::json* manifest_java_descriptor(const PackManifest& manifest);

// "minecraftVersion", else a "minecraft" text.
std::optional<std::string> manifest_game_version(const PackManifest& manifest);
struct VersionJsonPin {
  std::string url;
  std::string sha1;  // as written
};
// "minecraft" as an object whose "versionJsonUrl" and "versionJsonSha1" are both non-empty texts.
std::optional<VersionJsonPin> manifest_version_json_pin(const PackManifest& manifest);

struct LoaderInstallerPin {
  std::optional<std::string> sha256;  // as written
  std::optional<std::string> url;
};
// "loaderInstaller": each member when it is a non-empty text.
LoaderInstallerPin manifest_loader_installer(const PackManifest& manifest);

std::optional<std::string> manifest_slug(const PackManifest& manifest);
std::optional<std::string> manifest_build_id(const PackManifest& manifest);

// Readers of one element of "files".
std::optional<std::string> file_entry_path(const nlohmann::json& entry);
bool file_entry_optional(const nlohmann::json& entry);
std::optional<std::string> file_entry_id(const nlohmann::json& entry);
std::optional<std::string> file_entry_download_url(const nlohmann::json& entry);
std::optional<std::string> file_entry_url(const nlohmann::json& entry);
// "fileSize", else "size" only when "fileSize" is not there at all.
std::optional<std::uint64_t> file_entry_size(const nlohmann::json& entry);

// Readers of one element of "optionalMods".
std::optional<std::string> optional_mod_id(const nlohmann::json& entry);
// "slug", else the id.
std::optional<std::string> optional_mod_slug(const nlohmann::json& entry);
std::optional<std::string> optional_mod_target_path(const nlohmann::json& entry);
std::optional<std::string> optional_mod_file_name(const nlohmann::json& entry);
std::optional<std::string> optional_mod_download_url(const nlohmann::json& entry);
// "fileSize" only.
std::optional<std::uint64_t> optional_mod_size(const nlohmann::json& entry);

struct LoaderChoice {
  std::string loader;  // lower-cased: "vanilla", "neoforge", or another loader to refuse
  std::string version;
  bool operator==(const LoaderChoice&) const = default;
};
// The loader a launch installs; has_selection is true when the player chose optional mods.
LoaderChoice effective_loader(const PackManifest& manifest, bool has_selection);

}  // namespace quorvane
