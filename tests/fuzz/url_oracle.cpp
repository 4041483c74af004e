/*
 * Reads an address into a scheme and a host and sorts the host into classes by plain text
 * comparison. The host predicates compare case-sensitively, so they expect a host lower-cased as
 * parse_url gives it. They only answer yes or no, while check_source and check_task end the run
 * through require.
 */
#include "url_oracle.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <array>

#include "fuzz_support.hpp"
#include "util/build_info.hpp"
#include "util/text.hpp"
#include "util/web_url.hpp"

namespace quorvane::fuzz {
namespace {

constexpr std::array<std::string_view, 6> kVendorHosts = {
    "piston-meta.mojang.com", "piston-data.mojang.com",  "launchermeta.mojang.com",
    "launcher.mojang.com",    "libraries.minecraft.net", "resources.download.minecraft.net",
};

}  // namespace

std::optional<UrlParts> parse_url(std::string_view text) {
  WebUrl url(curl_url());
  if (!url || set_web_url(url.get(), text) != CURLUE_OK) return std::nullopt;
  return UrlParts{to_lower_ascii(web_url_part(url.get(), CURLUPART_SCHEME)),
                  to_lower_ascii(web_url_part(url.get(), CURLUPART_HOST))};
}

bool is_vendor_host(std::string_view host) {
  return std::find(kVendorHosts.begin(), kVendorHosts.end(), host) != kVendorHosts.end();
}

bool is_own_host_of(std::string_view host, std::string_view api_base) {
  const std::string domain = kMakerDomain;
  // The added dot keeps out look-alikes: for a domain example.org, cdn.example.org matches and
  // notexample.org does not.
  if (host == domain || host.ends_with("." + domain)) return true;
  // Scheme and port of the base play no part. A base that does not parse leaves only the domain
  // rule above, and an empty host never matches a base.
  const auto base = parse_url(api_base);
  return base && !host.empty() && base->host == host;
}

bool is_foreign_or_mod_site(std::string_view host) {
  const bool ascii = std::all_of(host.begin(), host.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  // The names are searched anywhere in the host, so subdomains and longer names that contain one
  // count too.
  return !ascii || host.find("modrinth") != std::string_view::npos ||
         host.find("curseforge") != std::string_view::npos || host.find("forgecdn") != std::string_view::npos;
}

bool is_own_https(std::string_view address, std::string_view api_base) {
  const auto url = parse_url(address);
  // The mod-site test still decides when the API base itself is on such a host, which would
  // otherwise count as own.
  return url && url->scheme == "https" && is_own_host_of(url->host, api_base) && !is_foreign_or_mod_site(url->host);
}

UrlParts check_source(std::string_view address, bool official, std::string_view api_base) {
  const auto url = parse_url(address);
  // Has to come before the checks below, which dereference url.
  require(url.has_value(), "a download address parses", address);
  require(!is_foreign_or_mod_site(url->host), "a download never comes from a mod site", address);
  if (official)
    require(url->scheme == "https" && is_vendor_host(url->host), "a vendor file only over https from vendor hosts",
            address);
  else
    require(is_own_host_of(url->host, api_base), "every other file only from own hosts", address);
  return *url;
}

void check_task(const DownloadTask& task, const std::filesystem::path& folder, std::string_view api_base) {
  require(lies_below(folder, task.dest), "a download lands below its folder", task.dest.string());
  (void)check_source(task.url, task.official, api_base);
}

}  // namespace quorvane::fuzz
