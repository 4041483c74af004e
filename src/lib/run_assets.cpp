#include "lib/run_assets.hpp"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <utility>

#include "util/hex.hpp"
#include "util/text.hpp"

namespace quorvane {
namespace {

const EmbeddedAsset* find_key(std::span<const EmbeddedAsset> assets, std::string_view key) {
  const auto found = std::find_if(assets.begin(), assets.end(), [&](const EmbeddedAsset& a) { return a.key == key; });
  return found == assets.end() ? nullptr : &*found;
}

}  // namespace

std::string percent_decode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hex_digit_value(text[i + 1]) >= 0 &&
        hex_digit_value(text[i + 2]) >= 0) {
      out += static_cast<char>(hex_digit_value(text[i + 1]) * 16 + hex_digit_value(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string media_type_for(std::string_view key) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 11> types = {{
      {".html", "text/html"},
      {".js", "text/javascript"},
      {".css", "text/css"},
      {".json", "application/json"},
      {".webp", "image/webp"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".png", "image/png"},
      {".svg", "image/svg+xml"},
      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},
  }};
  const std::string lower = to_lower_ascii(key);
  for (const auto& [extension, type] : types)
    if (ends_with(lower, extension)) return std::string(type);
  return "application/octet-stream";
}

Result<std::string> unpack_asset(const EmbeddedAsset& asset) {
  std::string out(asset.size, '\0');
  uLongf length = static_cast<uLongf>(out.size());
  const int status =
      uncompress(reinterpret_cast<Bytef*>(out.data()), &length, reinterpret_cast<const Bytef*>(asset.compressed.data()),
                 static_cast<uLong>(asset.compressed.size()));
  if (status != Z_OK || length != asset.size) return fail("embedded asset " + std::string(asset.key) + " is damaged");
  return out;
}

std::optional<std::string> resolve_asset_key(std::span<const EmbeddedAsset> assets, std::string_view request_path) {
  std::string path = percent_decode(request_path);
  if (!path.empty() && path.back() == '/') path.pop_back();
  if (path.empty()) path = "index.html";
  if (path.front() == '/') path.erase(0, 1);
  const std::string key = "/" + path;
  for (const std::string& candidate : {key, key + ".html", key + "/index.html", std::string("/index.html")})
    if (find_key(assets, candidate)) return candidate;
  return std::nullopt;
}

Result<ServedAsset> serve_asset(std::span<const EmbeddedAsset> assets, std::string_view request_path) {
  auto key = resolve_asset_key(assets, request_path);
  if (!key) return fail("no page is embedded");
  auto bytes = unpack_asset(*find_key(assets, *key));
  if (!bytes) return fail(bytes.error());
  return ServedAsset{*key, std::move(*bytes), media_type_for(*key)};
}

}  // namespace quorvane
