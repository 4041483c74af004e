#include "install/pack_manifest.hpp"

#include <algorithm>
#include <limits>

#include "platform/os.hpp"
#include "util/json.hpp"
#include "util/utf8.hpp"

namespace quorvane {
namespace {

using nlohmann::json;

std::optional<std::uint32_t> parse_u32(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

bool is_required_mod_jar(const json& entry) {
  if (file_entry_optional(entry)) return false;
  auto path = json_str(entry, "path");
  return path && path->starts_with("mods/") && path->ends_with(".jar");
}

}  // namespace

std::optional<std::string> json_str(const json& object, std::string_view key) {
  const json* value = json_member(object, key);
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

std::optional<std::string> json_nonempty_str(const json& object, std::string_view key) {
  auto text = json_str(object, key);
  if (!text || text->empty()) return std::nullopt;
  return text;
}

std::optional<std::uint64_t> json_unsigned(const json& object, std::string_view key) {
  const json* value = json_member(object, key);
  if (value == nullptr) return std::nullopt;
  if (value->is_number_unsigned()) return value->get<std::uint64_t>();
  if (value->is_number_integer() && value->get<std::int64_t>() >= 0) return value->get<std::uint64_t>();
  return std::nullopt;
}

bool json_is_true(const json& object, std::string_view key) {
  const json* value = json_member(object, key);
  return value != nullptr && value->is_boolean() && value->get<bool>();
}

std::string manifest_loader(const PackManifest& manifest) {
  return to_lower_unicode(json_nonempty_str(manifest, "loader").value_or("vanilla"));
}

std::string manifest_loader_version(const PackManifest& manifest) {
  return json_nonempty_str(manifest, "loaderVersion").value_or("");
}

std::optional<ClientLoader> manifest_client_loader(const PackManifest& manifest) {
  const json* client = json_member(manifest, "clientLoader");
  if (client == nullptr) return std::nullopt;
  auto loader = json_nonempty_str(*client, "loader");
  auto version = json_nonempty_str(*client, "version");
  if (!loader || !version) return std::nullopt;
  return ClientLoader{*loader, *version};
}

const json& manifest_files(const PackManifest& manifest) { return json_array_member(manifest, "files"); }
const json& manifest_optional_mods(const PackManifest& manifest) { return json_array_member(manifest, "optionalMods"); }

std::optional<std::string> manifest_install_dir_name(const PackManifest& manifest) {
  return json_nonempty_str(manifest, "installDirName");
}

std::uint32_t manifest_java_version(const PackManifest& manifest) {
  auto text = json_str(manifest, "javaVersion");
  if (!text) return kDefaultJavaMajor;
  return parse_u32(*text).value_or(kDefaultJavaMajor);
}

const json* manifest_java_descriptor(const PackManifest& manifest) {
  const json* java = json_member(manifest, "java");
  return java == nullptr ? nullptr : json_member(*java, platform::kPlatformKey);
}

std::optional<std::string> manifest_game_version(const PackManifest& manifest) {
  if (auto version = json_nonempty_str(manifest, "minecraftVersion")) return version;
  return json_nonempty_str(manifest, "minecraft");
}

std::optional<VersionJsonPin> manifest_version_json_pin(const PackManifest& manifest) {
  const json* minecraft = json_member(manifest, "minecraft");
  if (minecraft == nullptr) return std::nullopt;
  auto url = json_nonempty_str(*minecraft, "versionJsonUrl");
  auto sha1 = json_nonempty_str(*minecraft, "versionJsonSha1");
  if (!url || !sha1) return std::nullopt;
  return VersionJsonPin{*url, *sha1};
}

LoaderInstallerPin manifest_loader_installer(const PackManifest& manifest) {
  const json* installer = json_member(manifest, "loaderInstaller");
  if (installer == nullptr) return {};
  return {json_nonempty_str(*installer, "sha256"), json_nonempty_str(*installer, "url")};
}

std::optional<std::string> manifest_slug(const PackManifest& manifest) { return json_nonempty_str(manifest, "slug"); }
std::optional<std::string> manifest_build_id(const PackManifest& manifest) {
  return json_nonempty_str(manifest, "buildId");
}

std::optional<std::string> file_entry_path(const json& entry) { return json_nonempty_str(entry, "path"); }
bool file_entry_optional(const json& entry) { return json_is_true(entry, "optional"); }
std::optional<std::string> file_entry_id(const json& entry) { return json_nonempty_str(entry, "id"); }
std::optional<std::string> file_entry_download_url(const json& entry) {
  return json_nonempty_str(entry, "downloadUrl");
}
std::optional<std::string> file_entry_url(const json& entry) { return json_nonempty_str(entry, "url"); }

std::optional<std::uint64_t> file_entry_size(const json& entry) {
  if (json_member(entry, "fileSize") != nullptr) return json_unsigned(entry, "fileSize");
  return json_unsigned(entry, "size");
}

std::optional<std::string> optional_mod_id(const json& entry) { return json_nonempty_str(entry, "id"); }
std::optional<std::string> optional_mod_slug(const json& entry) {
  if (auto slug = json_nonempty_str(entry, "slug")) return slug;
  return optional_mod_id(entry);
}
std::optional<std::string> optional_mod_target_path(const json& entry) {
  return json_nonempty_str(entry, "targetPath");
}
std::optional<std::string> optional_mod_file_name(const json& entry) { return json_nonempty_str(entry, "fileName"); }
std::optional<std::string> optional_mod_download_url(const json& entry) {
  return json_nonempty_str(entry, "downloadUrl");
}
std::optional<std::uint64_t> optional_mod_size(const json& entry) { return json_unsigned(entry, "fileSize"); }

LoaderChoice effective_loader(const PackManifest& manifest, bool has_selection) {
  LoaderChoice choice{manifest_loader(manifest), manifest_loader_version(manifest)};
  if (choice.loader != "vanilla") return choice;
  const json& files = manifest_files(manifest);
  const bool required_mods = std::any_of(files.begin(), files.end(), is_required_mod_jar);
  if (required_mods && !choice.version.empty()) return {"neoforge", choice.version};
  if (has_selection) {
    if (auto client = manifest_client_loader(manifest)) return {to_lower_unicode(client->loader), client->version};
  }
  return choice;
}

}  // namespace quorvane
