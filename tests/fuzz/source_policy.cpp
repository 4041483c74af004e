// Download addresses from manifests, the update manifest and redirects: an accepted address is
// never on a mod site, a vendor address only over https from the vendor's six hosts, anything
// else only from own hosts, and an update address only https and own. Hosts are read back with
// libcurl's URL parser, as the transfer will read them.
#include <fuzzer/FuzzedDataProvider.h>

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <memory>

#include "fuzz_support.hpp"
#include "update/update_manifest.hpp"
#include "util/build_info.hpp"
#include "util/http.hpp"
#include "util/source_policy.hpp"
#include "util/text.hpp"

namespace {

using namespace quorvane;

struct ParsedUrl {
  std::string scheme;
  std::string host;  // lower-cased ASCII letters
};

std::string curl_part(CURLU* url, CURLUPart part) {
  char* value = nullptr;
  if (curl_url_get(url, part, &value, 0) != CURLUE_OK || value == nullptr) return {};
  std::string out(value);
  curl_free(value);
  return out;
}

std::optional<ParsedUrl> parse(std::string_view text) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), curl_url_cleanup);
  if (curl_url_set(url.get(), CURLUPART_URL, std::string(text).c_str(), 0) != CURLUE_OK) return std::nullopt;
  ParsedUrl out{curl_part(url.get(), CURLUPART_SCHEME), curl_part(url.get(), CURLUPART_HOST)};
  for (char& c : out.scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (char& c : out.host)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

constexpr std::array<std::string_view, 6> kVendorHosts = {
    "piston-meta.mojang.com",  "piston-data.mojang.com",  "launchermeta.mojang.com",
    "launcher.mojang.com",     "libraries.minecraft.net", "resources.download.minecraft.net",
};

bool vendor_host(std::string_view host) {
  return std::find(kVendorHosts.begin(), kVendorHosts.end(), host) != kVendorHosts.end();
}

bool own_host(std::string_view host, std::string_view api_base) {
  const std::string domain = kMakerDomain;
  if (host == domain || host.ends_with("." + domain)) return true;
  const auto base = parse(api_base);
  return base && !host.empty() && base->host == host;
}

bool foreign_or_mod_site(std::string_view host) {
  const bool ascii = std::all_of(host.begin(), host.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  return !ascii || host.find("modrinth") != std::string_view::npos ||
         host.find("curseforge") != std::string_view::npos || host.find("forgecdn") != std::string_view::npos;
}

void check_resolution(std::string_view raw, std::string_view api_base) {
  const auto resolved = resolve_download_url(raw, api_base);
  if (!resolved) return;
  const auto url = parse(resolved->url);
  fuzz::require(url.has_value(), "an accepted address parses", resolved->url);
  fuzz::require(!foreign_or_mod_site(url->host), "an accepted address is never on a mod site", url->host);
  if (resolved->official) {
    fuzz::require(url->scheme == "https" && vendor_host(url->host), "vendor files only over https from vendor hosts",
                  resolved->url);
  } else {
    fuzz::require(own_host(url->host, api_base), "every other file only from own hosts", resolved->url);
  }
  fuzz::require(url_host(resolved->url) == url->host, "url_host reads the host the transfer uses", resolved->url);
  const std::string text = trim(raw);
  if (text.starts_with("http://") || text.starts_with("https://"))
    fuzz::require(resolved->url == text, "an absolute address is used as written");
  else
    fuzz::require(resolved->url.starts_with(without_trailing_slashes(api_base) + "/api/"),
                  "a relative address lies below the API", resolved->url);
}

void check_update_address(std::string_view raw, std::string_view api_base) {
  const auto checked = checked_update_address(raw, api_base);
  if (!checked) return;
  const auto url = parse(*checked);
  fuzz::require(url && url->scheme == "https" && own_host(url->host, api_base) && !foreign_or_mod_site(url->host),
                "an update address is only https and own", *checked);
}

void check_redirect_host(std::string_view location, std::string_view api_base) {
  const auto url = parse(location);
  if (!url) return;
  if (!check_redirect({url->host, {std::string(api_base)}}, api_base)) return;
  fuzz::require(!foreign_or_mod_site(url->host), "a redirect never reaches a mod site", url->host);
  fuzz::require(own_host(url->host, api_base) || vendor_host(url->host), "a redirect only to own or vendor hosts",
                url->host);
}

// The API base in use: the built-in one, a development one, or any text (QUORVANE_API is trusted).
std::string api_base_of(FuzzedDataProvider& input) {
  switch (input.ConsumeIntegralInRange(0, 3)) {
    case 0: return std::string("https://") + kMakerDomain;
    case 1: return "http://192.168.1.20:8080";
    case 2: return "https://launcher.example.org/";
    default: return input.ConsumeRandomLengthString(128);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const std::string api_base = api_base_of(input);
  const std::string raw = input.ConsumeRemainingBytesAsString();
  check_resolution(raw, api_base);
  check_update_address(raw, api_base);
  check_redirect_host(raw, api_base);
  return 0;
}
