// Serving the embedded assets: path to key with the page as the last fallback, unpacking,
// media types.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "lib/run_config.hpp"
#include "platform/result.hpp"

namespace quorvane {

struct ServedAsset {
  std::string key;
  std::string bytes;
  std::string media_type;
  bool is_html() const { return media_type == "text/html"; }
};

std::string percent_decode(std::string_view text);
// "text/html", "text/javascript", "image/webp", ...; "application/octet-stream" when unknown.
std::string media_type_for(std::string_view key);
Result<std::string> unpack_asset(const EmbeddedAsset& asset);
// The key served for a request path: the key itself, then with ".html", then with
// "/index.html", then "/index.html". None only when the table has no page at all.
std::optional<std::string> resolve_asset_key(std::span<const EmbeddedAsset> assets, std::string_view request_path);
Result<ServedAsset> serve_asset(std::span<const EmbeddedAsset> assets, std::string_view request_path);

}  // namespace quorvane
