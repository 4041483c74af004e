/*
 * Decides whether a manifest's file address may be downloaded, judging the host that libcurl's URL
 * parser finds in it. resolve_download_url() first makes the address absolute, then refuses mod
 * sites, accepts own hosts, accepts game hosts over https and refuses the rest. The host tests
 * hold no state and compare in ASCII lower case.
 */
#include "util/source_policy.hpp"

#include <algorithm>
#include <memory>

#include <curl/curl.h>

#include "util/build_info.hpp"
#include "util/text.hpp"
#include "util/web_url.hpp"

namespace quorvane {
namespace {

bool has_non_ascii(std::string_view host) {
  return std::any_of(host.begin(), host.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

// Null stands for both a failed allocation and an address that does not parse; callers test for it
// before reading parts.
WebUrl parse_url(std::string_view text) {
  WebUrl url(curl_url());
  if (!url || set_web_url(url.get(), text) != CURLUE_OK) return nullptr;
  return url;
}

}  // namespace

std::string url_host(std::string_view url) {
  auto parsed = parse_url(url);
  return parsed ? to_lower_ascii(web_url_part(parsed.get(), CURLUPART_HOST)) : std::string();
}

bool is_own_host(std::string_view host, std::string_view api_base) {
  if (host.empty() || has_non_ascii(host)) return false;
  const std::string lower = to_lower_ascii(host);
  const std::string domain = kMakerDomain;
  // The added dot keeps the match on a label boundary: for a domain "example.com",
  // "cdn.example.com" matches and "notexample.com" does not. The API base's host, below, must
  // match exactly.
  if (lower == domain || lower.ends_with("." + domain)) return true;
  auto base = parse_url(api_base);
  if (!base) return false;
  return to_lower_ascii(web_url_part(base.get(), CURLUPART_HOST)) == lower;
}

bool is_game_host(std::string_view host) {
  if (host.empty() || has_non_ascii(host)) return false;
  const std::string lower = to_lower_ascii(host);
  return std::any_of(kGameHosts.begin(), kGameHosts.end(), [&](const char* h) { return lower == h; });
}

bool is_mod_site_host(std::string_view host) {
  // Here true means refusal, so a non-ASCII host gives true where the other two tests give false.
  if (has_non_ascii(host)) return true;
  const std::string lower = to_lower_ascii(host);
  return lower.find("modrinth") != std::string::npos || lower.find("curseforge") != std::string::npos ||
         lower.find("forgecdn") != std::string::npos;
}

Result<ResolvedUrl> resolve_download_url(std::string_view raw, std::string_view api_base) {
  const std::string text = trim(raw);
  if (text.empty()) return fail("Порожня адреса файлу в маніфесті");
  std::string address;
  if (text.starts_with("http://") || text.starts_with("https://")) {
    address = text;
  } else {
    const std::string base = without_trailing_slashes(api_base);
    std::string_view rest = text;
    while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
    address = rest.starts_with("api/") ? base + "/" + std::string(rest) : base + "/api/" + std::string(rest);
  }
  auto parsed = parse_url(address);
  if (!parsed) return fail("Некоректна адреса: " + text);
  const std::string host = to_lower_ascii(web_url_part(parsed.get(), CURLUPART_HOST));
  // This test comes first, so a matching host is refused even when it is also the API base's host.
  if (is_mod_site_host(host))
    return fail(fill("Відхилено сторонню адресу ({}): файли беруться лише з {}", {host, kBrand}));
  if (is_own_host(host, api_base)) return ResolvedUrl{address, false};
  if (is_game_host(host) && to_lower_ascii(web_url_part(parsed.get(), CURLUPART_SCHEME)) == "https")
    return ResolvedUrl{address, true};
  return fail("Відхилено адресу з невідомого джерела: " + host);
}

}  // namespace quorvane
