// Download addresses from manifests, the update manifest and redirects: an accepted address is
// never on a mod site, a vendor address only over https from the vendor's six hosts, anything
// else only from own hosts, and an update address only https and own. Hosts are read back with
// libcurl's URL parser, as the transfer will read them.
#include <fuzzer/FuzzedDataProvider.h>

#include "fuzz_support.hpp"
#include "update/update_manifest.hpp"
#include "url_oracle.hpp"
#include "util/build_info.hpp"
#include "util/http.hpp"
#include "util/source_policy.hpp"
#include "util/text.hpp"

namespace {

using namespace quorvane;
using fuzz::is_foreign_or_mod_site;
using fuzz::is_own_host_of;
using fuzz::is_vendor_host;
using fuzz::parse_url;

void check_resolution(std::string_view raw, std::string_view api_base) {
  const auto resolved = resolve_download_url(raw, api_base);
  if (!resolved) return;
  const auto url = fuzz::check_source(resolved->url, resolved->official, api_base);
  fuzz::require(url_host(resolved->url) == url.host, "url_host reads the host the transfer uses", resolved->url);
  const std::string text = trim(raw);
  if (text.starts_with("http://") || text.starts_with("https://"))
    fuzz::require(resolved->url == text, "an absolute address is used as written");
  else
    fuzz::require(resolved->url.starts_with(without_trailing_slashes(api_base) + "/api/"),
                  "a relative address lies below the API", resolved->url);
}

void check_update_address(std::string_view raw, std::string_view api_base) {
  const auto checked = checked_update_address(raw, api_base);
  if (checked)
    fuzz::require(fuzz::is_own_https(*checked, api_base), "an update address is only https and own", *checked);
}

void check_redirect_host(std::string_view location, std::string_view api_base) {
  const auto url = parse_url(location);
  if (!url) return;
  if (!check_redirect({url->host, {std::string(api_base)}}, api_base)) return;
  fuzz::require(!is_foreign_or_mod_site(url->host), "a redirect never reaches a mod site", url->host);
  fuzz::require(is_own_host_of(url->host, api_base) || is_vendor_host(url->host),
                "a redirect only to own or vendor hosts", url->host);
}

// The API base in use: the built-in one, a development one, or any text (QUORVANE_API is trusted).
std::string api_base_of(FuzzedDataProvider& input) {
  switch (input.ConsumeIntegralInRange(0, 3)) {
    case 0: return builtin_api_base();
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
