// The update manifest "latest.json": its address, fetching it, the release it names, and the
// order of version texts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/result.hpp"

namespace quorvane {

inline constexpr const char* kUpdateHostRefusedText = "Оновлення дозволено лише з нашого CDN";

struct UpdateRelease {
  std::string version;
  std::string url;     // absolute
  std::string sha256;  // lower-case hexadecimal
};

struct FetchedManifest {
  std::string url;
  nlohmann::json json;
};

// QUORVANE_UPDATE_URL when set (unchanged), else the content host's "/launcher/latest.json".
std::string update_manifest_url();
// Fetches the manifest over HTTPS only: its address and every redirect hop.
Result<FetchedManifest> fetch_update_manifest(std::string_view api_base);
Result<UpdateRelease> parse_update_release(std::string_view manifest_url, const nlohmann::json& manifest);
// The update address checked for automatic installation: resolvable under the source policy,
// HTTPS, and not on one of the game vendor's hosts.
Result<std::string> checked_update_address(std::string_view url, std::string_view api_base);

// At most three numbers: "v0.7.0-beta" gives 0, 7, 0.
std::vector<std::uint64_t> parse_version_numbers(std::string_view version);
// Negative, zero or positive as a is older than, equal to or newer than b.
int compare_versions(std::string_view a, std::string_view b);
// The address up to and including its last "/", or the whole address without one.
std::string url_directory(std::string_view url);

}  // namespace quorvane
