#include "update/update_manifest.hpp"

#include <algorithm>
#include <charconv>

#include "platform/os.hpp"
#include "util/build_info.hpp"
#include "util/env.hpp"
#include "util/hex.hpp"
#include "util/http.hpp"
#include "util/json.hpp"
#include "util/source_policy.hpp"
#include "util/text.hpp"

namespace quorvane {
namespace {

constexpr std::uint64_t kManifestTimeoutSecs = 15;

bool is_https(std::string_view url) { return to_lower_ascii(url.substr(0, 8)) == "https://"; }

const nlohmann::json* string_member(const nlohmann::json& object, const char* key) {
  const auto* value = json_member(object, key);
  return value && value->is_string() ? value : nullptr;
}

// The platform's entry when the manifest has one, else the root.
const nlohmann::json& release_entry(const nlohmann::json& manifest) {
  if (const auto* platforms = json_member(manifest, "platforms"))
    if (const auto* entry = json_member(*platforms, platform::kPlatformKey)) return *entry;
  return manifest;
}

std::string update_address(std::string_view manifest_url, std::string_view file) {
  // A file written with a scheme is an address of its own (plain http is refused later).
  if (file.starts_with("https://") || file.starts_with("http://")) return std::string(file);
  while (file.starts_with('/')) file.remove_prefix(1);
  return url_directory(manifest_url) + std::string(file);
}

std::uint64_t version_part(std::string_view part) {
  std::uint64_t value = 0;
  if (part.empty() || !std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; })) return 0;
  const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
  return error == std::errc() && end == part.data() + part.size() ? value : 0;
}

}  // namespace

std::string update_manifest_url() {
  if (auto value = env_override("QUORVANE_UPDATE_URL")) return *value;
  return maker_cdn_base() + "/launcher/latest.json";
}

Result<FetchedManifest> fetch_update_manifest(std::string_view api_base) {
  FetchedManifest out{update_manifest_url(), {}};
  if (!is_https(out.url)) return fail(kUpdateHostRefusedText);
  auto client = build_http_client(api_base, kManifestTimeoutSecs);
  if (!client) return fail(client.error());
  (*client)->require_https();
  auto response = (*client)->get(out.url);
  if (!response && response.error().kind == TransportErrorKind::InsecureScheme) return fail(kUpdateHostRefusedText);
  if (!response) return fail(network_error_text(response.error()));
  const auto status = response->status();
  if (status < 200 || status > 299) return fail("Сервер оновлень відповів HTTP " + std::to_string(status));
  auto body = response->read_all(kJsonAnswerLimit);
  if (!body && body.error().kind == BodyErrorKind::TooLarge) return fail("Некоректний latest.json");
  if (!body) return fail(body_error_text(body.error()));
  auto json = parse_json(*body);
  if (!json) return fail("Некоректний latest.json");
  out.json = std::move(*json);
  return out;
}

Result<UpdateRelease> parse_update_release(std::string_view manifest_url, const nlohmann::json& manifest) {
  const auto* version = string_member(manifest, "version");
  if (!version) return fail("latest.json без version");
  const auto& entry = release_entry(manifest);
  const auto* file = string_member(entry, "file");
  if (!file) return fail("latest.json без file");
  const auto* sha256 = string_member(entry, "sha256");
  if (!sha256 || !is_hex_text(sha256->get_ref<const std::string&>(), 64)) return fail("latest.json без sha256");
  const auto& file_text = file->get_ref<const std::string&>();
  if (file_text.find("..") != std::string::npos || file_text.find('\\') != std::string::npos)
    return fail("Некоректний шлях у latest.json");
  return UpdateRelease{version->get<std::string>(), update_address(manifest_url, file_text),
                       to_lower_ascii(sha256->get_ref<const std::string&>())};
}

Result<std::string> checked_update_address(std::string_view url, std::string_view api_base) {
  auto resolved = resolve_download_url(url, api_base);
  if (!resolved) return fail(resolved.error());
  if (resolved->official || !is_https(resolved->url)) return fail(kUpdateHostRefusedText);
  return resolved->url;
}

std::vector<std::uint64_t> parse_version_numbers(std::string_view version) {
  std::string text = trim(version);
  std::string_view rest = text;
  while (rest.starts_with('v')) rest.remove_prefix(1);
  std::vector<std::uint64_t> numbers;
  while (numbers.size() < 3) {
    const auto end = std::min(rest.find_first_of(".-+"), rest.size());
    numbers.push_back(version_part(rest.substr(0, end)));
    if (end == rest.size()) break;
    rest.remove_prefix(end + 1);
  }
  return numbers;
}

int compare_versions(std::string_view a, std::string_view b) {
  const auto left = parse_version_numbers(a);
  const auto right = parse_version_numbers(b);
  for (std::size_t i = 0; i < 3; ++i) {
    const std::uint64_t x = i < left.size() ? left[i] : 0;
    const std::uint64_t y = i < right.size() ? right[i] : 0;
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

std::string url_directory(std::string_view url) {
  const auto slash = url.rfind('/');
  return std::string(slash == std::string_view::npos ? url : url.substr(0, slash + 1));
}

}  // namespace quorvane
