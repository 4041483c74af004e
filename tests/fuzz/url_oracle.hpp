// The fuzz targets' own reading of an address, with libcurl's URL parser as the HTTP client
// gives it to the parser (set_web_url), the host classes written out again (the six vendor
// hosts, own hosts, mod sites), and the check of a planned download against them.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "download/download_task.hpp"

namespace quorvane::fuzz {

struct UrlParts {
  std::string scheme;  // lower case
  std::string host;    // ASCII letters lower-cased
};

std::optional<UrlParts> parse_url(std::string_view text);
bool is_vendor_host(std::string_view host);
// The maker's domain or a subdomain of it, or the host of the API base in use.
bool is_own_host_of(std::string_view host, std::string_view api_base);
// A host with a byte outside ASCII or a mod site's name in it.
bool is_foreign_or_mod_site(std::string_view host);

// An https address on an own host, never on a mod site: where an update may come from.
bool is_own_https(std::string_view address, std::string_view api_base);

// Ends the run unless the address parses and is never on a mod site: over https from a vendor
// host when official, else from an own host. Gives the parts it read.
UrlParts check_source(std::string_view address, bool official, std::string_view api_base);
// Ends the run unless the task's destination lies below folder and its address passes
// check_source.
void check_task(const DownloadTask& task, const std::filesystem::path& folder, std::string_view api_base);

}  // namespace quorvane::fuzz
